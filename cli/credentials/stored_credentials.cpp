#include "cli/credentials/stored_credentials.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli/cipher/des.h"
#include "cli/cipher/fixed_iv.h"
#include "cli/com/debug_log.h"
#include "cli/com/exit_status.h"
#include "cli/com/fatal.h"
#include "cli/credentials/install_location.h"
#include "common/platform/platform.h"

namespace {

const char* const CREDENTIALS_FILE_NAME = "CLICredentials.prop";
// The new file is written under this name beside the old one, then moved
// over it.
const char* const TEMPORARY_SUFFIX = ".tmp";
const char* const PASS_PHRASE = "PLUMBOAT";

const char USER_TAG[] = "user=";
const char PASSWORD_TAG[] = "password=";
constexpr size_t USER_TAG_LEN = sizeof USER_TAG - 1;
constexpr size_t PASSWORD_TAG_LEN = sizeof PASSWORD_TAG - 1;
// Readers skip the record's last byte; a line feed makes the file end like
// a text file.
constexpr unsigned char FINAL_BYTE = '\n';
// The line feed, "password=" and the final byte: what lies between the
// first line's end and the end of the file besides the ciphertext.
constexpr int64_t BYTES_AROUND_CIPHERTEXT = 1 + (int64_t)PASSWORD_TAG_LEN + 1;
// No file the client writes comes near this; a larger one is not read.
constexpr int64_t MAX_FILE_BYTES = 64 * 1024;

// Clears secrets before their memory is given back.
void wipe(void* p, size_t n) {
  volatile unsigned char* b = (volatile unsigned char*)p;
  while (n-- > 0) *b++ = 0;
}

unsigned char* allocate_or_exit(size_t n) {
  unsigned char* p = (unsigned char*)calloc(n ? n : 1, 1);
  if (!p) fatal_system_error(TARVO_EXIT_SYSTEM, "malloc");
  return p;
}

// The size of an open file, by seeking to its end; -1 when unknown. The
// position is back at the start afterwards.
int64_t file_size(FILE* f) {
  if (fseek(f, 0, SEEK_END) != 0) return -1;
  long size = ftell(f);
  if (fseek(f, 0, SEEK_SET) != 0) return -1;
  return (int64_t)size;
}

// Opens the file for reading and measures it, with the debug lines of the
// readers under method. Returns the open file with *size set, or null.
FILE* open_for_reading(const char* path, const char* method, int64_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    debug_tracef(method, "Propfile - %s - could not be loaded", path);
    return nullptr;
  }
  *size = file_size(f);
  if (*size < 1) {
    debug_tracef(method, "Prop file is empty.Size is ::: %d ", (int)*size);
    fclose(f);
    return nullptr;
  }
  return f;
}

// The first occurrence of needle (n bytes) in the len bytes at hay, which
// may hold zero bytes; null when there is none.
const unsigned char* find_bytes(const unsigned char* hay, size_t len,
                                const char* needle, size_t n) {
  if (n == 0 || len < n) return nullptr;
  for (size_t i = 0; i + n <= len; ++i) {
    if (hay[i] == (unsigned char)needle[0] && memcmp(hay + i, needle, n) == 0)
      return hay + i;
  }
  return nullptr;
}

// Allocates and fills the 16 round keys of the "PLUMBOAT" key.
void make_schedule(des_schedule schedule) {
  unsigned char key[DES_BLOCK_BYTES];
  passphraseKey(PASS_PHRASE, key);
  for (int i = 0; i < DES_ROUNDS; ++i) {
    schedule[i] = (unsigned char*)malloc(DES_ROUND_KEY_BYTES);
    if (!schedule[i]) fatal_system_error(TARVO_EXIT_SYSTEM, "key malloc");
  }
  // The derived key has odd parity, so only a weak key could be refused;
  // every copy of the client must encrypt under the same key all the same.
  if (keySchedule(key, 0, schedule) != DES_KEY_OK)
    keyScheduleUnchecked(key, 0, schedule);
  wipe(key, sizeof key);
}

void release_schedule(des_schedule schedule) {
  for (int i = 0; i < DES_ROUNDS; ++i) {
    wipe(schedule[i], DES_ROUND_KEY_BYTES);
    free(schedule[i]);
  }
}

// The record of the file layout for user and password into a new buffer of
// *len bytes (owned by the caller).
unsigned char* build_record(const char* user, const char* password,
                            size_t* len) {
  const size_t user_len = strlen(user);
  const int32_t password_len = (int32_t)strlen(password);
  const int32_t cipher_len = passwordCryptLength(password_len, 1);
  unsigned char* cipher =
      passwordCrypt((const unsigned char*)password, password_len, 1);
  *len =
      USER_TAG_LEN + user_len + 1 + PASSWORD_TAG_LEN + (size_t)cipher_len + 1;
  unsigned char* record = allocate_or_exit(*len);
  unsigned char* at = record;
  memcpy(at, USER_TAG, USER_TAG_LEN);
  at += USER_TAG_LEN;
  memcpy(at, user, user_len);
  at += user_len;
  *at++ = '\n';
  memcpy(at, PASSWORD_TAG, PASSWORD_TAG_LEN);
  at += PASSWORD_TAG_LEN;
  memcpy(at, cipher, (size_t)cipher_len);
  at += cipher_len;
  *at = FINAL_BYTE;
  free(cipher);
  return record;
}

}  // namespace

int getCredentialsFile(char* buf) {
  if (!documents_file_path(CREDENTIALS_FILE_NAME, buf, CREDENTIALS_PATH_BYTES))
    return 0;
  debug_tracef("getCredentialsFile", "Folder is %s", buf);
  return 1;
}

int32_t passwordCryptLength(int32_t length, int encrypt) {
  if (length < 0) return -1;
  if (!encrypt) return length;
  const int64_t n = (int64_t)length / 8 * 8 + 16;
  return n > INT32_MAX ? -1 : (int32_t)n;
}

unsigned char* passwordCrypt(const unsigned char* input, int32_t length,
                             int encrypt) {
  const int32_t out_len = passwordCryptLength(length, encrypt);
  if (out_len < 0 || (length > 0 && !input)) return nullptr;
  // cbcCrypt reads whole blocks: when encrypting, out_len bytes of password
  // and zero padding; when decrypting, the length rounded up to a block. The
  // input is copied into a zero-filled buffer of that size so that neither
  // reads past the caller's bytes.
  const int64_t rounded = ((int64_t)out_len + 7) / 8 * 8;
  unsigned char* padded = allocate_or_exit((size_t)rounded);
  if (length > 0) memcpy(padded, input, (size_t)length);

  des_schedule schedule;
  make_schedule(schedule);
  unsigned char* out = allocate_or_exit((size_t)out_len);
  unsigned char iv[DES_BLOCK_BYTES];
  fixed_iv(iv);
  cbcCrypt(padded, 0, out, 0, out_len, schedule, iv, encrypt ? 1 : 0);
  release_schedule(schedule);
  wipe(padded, (size_t)rounded);
  free(padded);
  return out;
}

void createPropFile(const char* user, const char* password) {
  if (!user || !password || !*user || !*password) return;
  debug_trace("createPropFile",
              "Attempting the creation of CLICredentials.prop");
  // The reading side has 500-byte buffers: a longer user name, or a
  // password whose ciphertext is longer, could never be read back, so such
  // a store is refused and the file stays as it was.
  if (strlen(user) > STORED_USER_MAX ||
      strlen(password) > STORED_PASSWORD_MAX) {
    debug_trace("createPropFile",
                "User name or password too long to be read back, "
                "CLICredentials.prop is not created");
    return;
  }
  char path[CREDENTIALS_PATH_BYTES];
  if (!getCredentialsFile(path)) {
    debug_trace("createPropFile",
                "Unable to obtain path to CLICredentials.prop");
    return;
  }
  char temporary[CREDENTIALS_PATH_BYTES + 8];
  snprintf(temporary, sizeof temporary, "%s%s", path, TEMPORARY_SUFFIX);

  size_t len = 0;
  unsigned char* record = build_record(user, password, &len);
  // Written in full beside the old file, then put in its place: a store that
  // fails on the way leaves the credentials stored before.
  int stored = plat_write_private_file(temporary, record, len);
  wipe(record, len);
  free(record);
  if (stored && !plat_replace_file(temporary, path)) {
    remove(temporary);
    stored = 0;
  }
  if (!stored) {
    debug_trace("createPropFile", "CLICredentials.prop is not created");
    return;
  }
  debug_trace("createPropFile",
              "CLICredentials.prop created with new password");
}

char* getuserfrompropfile(char* buf, int size) {
  if (!buf || size < 1) return nullptr;
  memset(buf, 0, (size_t)size);
  char path[CREDENTIALS_PATH_BYTES];
  if (!getCredentialsFile(path)) {
    debug_trace("getuserfrompropfile",
                "Unable to arrive at the path for the prop file... returning "
                "NULL");
    return nullptr;
  }
  int64_t file_bytes = 0;
  FILE* f = open_for_reading(path, "getuserfrompropfile", &file_bytes);
  if (!f) return nullptr;

  // The first line, read into room for "user=" and a name of size - 1
  // characters, so that every name a store accepts comes back whole. A
  // longer line is not read on: its name could only come back cut, and a cut
  // name is someone else's, so it counts as no name at all.
  const size_t line_cap = (size_t)size - 1 + USER_TAG_LEN;
  char* line = (char*)allocate_or_exit(line_cap + 1);
  size_t line_len = 0;
  bool cut = false;
  int c;
  while ((c = getc(f)) != EOF && c != '\n') {
    if (line_len == line_cap) {
      cut = true;
      break;
    }
    line[line_len++] = (char)c;
  }
  fclose(f);
  line[line_len] = '\0';

  // Anywhere in the line, as a text: a zero byte ends it.
  const char* found = strstr(line, USER_TAG);
  if (found && !cut) {
    const char* name = found + USER_TAG_LEN;
    size_t name_len = strlen(name);
    if (name_len <= (size_t)size - 1) memcpy(buf, name, name_len);
  }
  free(line);
  if (buf[0] == '\0') {
    debug_trace("getuserfrompropfile",
                "Either prop file is not present or if present, does not have "
                "the user info inside that, returning NULL");
    return nullptr;
  }
  debug_trace("getuserfrompropfile", "Found user info from prop file...");
  return buf;
}

int readPassword(const char* path, unsigned char* buf, int cap) {
  int64_t size = 0;
  FILE* f = open_for_reading(path, "readPassword", &size);
  if (!f) return 0;
  if (size > MAX_FILE_BYTES || !buf || cap < 1) {
    fclose(f);
    return 0;
  }
  unsigned char* bytes = allocate_or_exit((size_t)size);
  size_t got = fread(bytes, 1, (size_t)size, f);
  fclose(f);

  // The ciphertext's length comes from the first line feed, so a carriage
  // return before it (a file edited with CR LF) does not shift it. The
  // "password=" is looked for after that line feed: a user name may itself
  // hold the text "password=".
  int count = 0;
  const unsigned char* lf = (const unsigned char*)memchr(bytes, '\n', got);
  if (got == (size_t)size && lf) {
    const size_t i = (size_t)(lf - bytes);
    const unsigned char* tag =
        find_bytes(lf + 1, got - i - 1, PASSWORD_TAG, PASSWORD_TAG_LEN);
    const int64_t n = size - (int64_t)i - BYTES_AROUND_CIPHERTEXT;
    if (tag && n >= 1 && n <= cap) {
      const size_t start = (size_t)(tag - bytes) + PASSWORD_TAG_LEN;
      // In a file of the client's layout the ciphertext ends one byte before
      // the end; anything else that would run past the end is not read.
      if ((int64_t)start + n <= size) {
        memcpy(buf, bytes + start, (size_t)n);
        count = (int)n;
      }
    }
  }
  wipe(bytes, (size_t)size);
  free(bytes);
  return count;
}

char* getpasswordfrompropfile(char* buf, int size) {
  if (!buf || size < 1) return nullptr;
  memset(buf, 0, (size_t)size);
  char path[CREDENTIALS_PATH_BYTES];
  if (!getCredentialsFile(path)) {
    debug_trace("getpasswordfrompropfile",
                "Unable to arrive at the path for the prop file... returning "
                "NULL");
    return nullptr;
  }
  const int n = readPassword(path, (unsigned char*)buf, size);
  if (n == 0) {
    debug_trace("getpasswordfrompropfile",
                "Either prop file is not present or if present, does not have "
                "the passwd info inside that, returning NULL");
    return nullptr;
  }
  unsigned char* plain = passwordCrypt((const unsigned char*)buf, n, 0);
  // The password ends at its first zero byte; the buffer keeps at most
  // size - 1 characters and its terminator, nothing of the ciphertext.
  size_t len = 0;
  while (len < (size_t)n && len < (size_t)size - 1 && plain[len] != 0) ++len;
  memset(buf, 0, (size_t)size);
  memcpy(buf, plain, len);
  wipe(plain, (size_t)n);
  free(plain);
  debug_trace("getpasswordfrompropfile", "Found passwd info from prop file...");
  return buf;
}

void removeCredentialsFile(void) {
  char path[CREDENTIALS_PATH_BYTES];
  if (!getCredentialsFile(path)) return;
  remove(path);
}
