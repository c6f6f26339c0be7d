// The stored credentials file CLICredentials.prop in the user's documents
// folder: written by "tarvo -c", read by runs that are given no credentials,
// removed by "tarvo -d". It looks like a properties file but is not one; its
// bytes, with U the user name's length, P the password's and
// N = 8 * floor(P / 8) + 16:
//
//   "user=" | user name (U) | LF | "password=" | ciphertext (N) | LF
//
// 16 + U + N bytes, no newline translation. The ciphertext is DES-CBC under
// the key derived from the pass phrase "PLUMBOAT", with the fixed IV, of the
// password followed by N - P zero bytes. Readers skip the final byte; this
// client writes a line feed there. Every copy of the client derives the same
// key, so the encryption keeps the password from plain sight only.
#ifndef CLI_CREDENTIALS_STORED_CREDENTIALS_H_
#define CLI_CREDENTIALS_STORED_CREDENTIALS_H_

#include <stddef.h>
#include <stdint.h>

constexpr size_t CREDENTIALS_PATH_BYTES = 512;
// The bytes of a run's user-name and password buffers (main's), whichever
// source fills them: options, prompts, this file or the account.
constexpr int CREDENTIAL_BYTES = 500;
// The longest user name and password a store accepts: what reads back whole
// into CREDENTIAL_BYTES buffers (a password of 488 bytes or more has
// a ciphertext longer than 500 bytes).
constexpr size_t STORED_USER_MAX = 499;
constexpr size_t STORED_PASSWORD_MAX = 487;

// Writes the path of CLICredentials.prop in the documents folder into buf
// (CREDENTIALS_PATH_BYTES). Returns 1, or 0 when the documents folder is not
// available or the path does not fit (buf then holds no usable path).
int getCredentialsFile(char* buf);

// Output length of passwordCrypt: 8 * floor(length / 8) + 16 when
// encrypting, length itself when decrypting.
int32_t passwordCryptLength(int32_t length, int encrypt);

// DES-CBC under the "PLUMBOAT" key and the fixed IV. Encrypting (encrypt
// non-zero) reads the length bytes of input and gives their ciphertext
// padded with zero bytes to passwordCryptLength; decrypting reads length
// bytes (a final partial block is completed with zero bytes) and gives
// length bytes. Returns a newly allocated buffer owned by the caller, or null
// for a negative length or one whose output would not fit an int32_t. Ends
// the run with status 125 when memory runs out.
unsigned char* passwordCrypt(const unsigned char* input, int32_t length,
                             int encrypt);

// Replaces the file with user name and password. Does nothing when either
// is null or empty, or longer than STORED_USER_MAX / STORED_PASSWORD_MAX.
// The new file is written whole under a name of this run's own
// ("CLICredentials.prop.<process id>.tmp"), flushed to disk and put in the
// place of the old one in one step, so stores running at once never mix
// their records, and a store that fails or is killed leaves the old file as
// it was. Temporary files of stores whose process has ended are removed
// first. Failures are silent except in the debug log; the only exit is
// status 125 when memory runs out.
void createPropFile(const char* user, const char* password);

// Reads user name and password from one read of the file, so that both come
// from the same store. Zero-fills user and password (size bytes each), then
// fills them as getuserfrompropfile and getpasswordfrompropfile do. Returns 1
// when both were found; else 0, with both buffers zero-filled. A file larger
// than any store (16 + STORED_USER_MAX + 8 * floor(STORED_PASSWORD_MAX / 8)
// + 16 bytes) is not read. Ends the run with status 125 when memory runs out.
int readStoredCredentials(char* user, char* password, int size);

// Zero-fills buf (size bytes) and copies into it the stored user name:
// everything after "user=" in the first line, without the line feed, nothing
// trimmed. Returns buf, or null when there is no file, no user name, or one
// that does not fit size - 1 characters.
char* getuserfrompropfile(char* buf, int size);

// Copies the ciphertext of the file at path into buf (cap bytes): the
// bytes after the "password=" that follows the first line feed, up to the
// final byte. Returns their count, or 0 when there are none, they do not
// fit cap or do not lie inside the file.
int readPassword(const char* path, unsigned char* buf, int cap);

// Zero-fills buf (size bytes) and puts the stored password into it: the
// decrypted text up to its first zero byte, at most size - 1 characters.
// Returns buf, or null when the file holds no ciphertext that fits buf.
char* getpasswordfrompropfile(char* buf, int size);

// Deletes the file, and the temporary files of stores whose process has
// ended. A missing file, a failed deletion or a missing documents folder are
// ignored.
void removeCredentialsFile(void);

#endif  // CLI_CREDENTIALS_STORED_CREDENTIALS_H_
