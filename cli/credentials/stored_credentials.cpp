#include "cli/credentials/stored_credentials.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli/cipher/des.h"
#include "cli/cipher/fixed_iv.h"
#include "cli/cipher/secret.h"
#include "cli/com/debug_log.h"
#include "cli/com/exit_status.h"
#include "cli/com/fatal.h"
#include "cli/credentials/install_location.h"
#include "common/platform/platform.h"

namespace {

const char* const CREDENTIALS_FILE_NAME = "CLICredentials.prop";
// Each store writes its new file beside the old one under a name of its own,
// "CLICredentials.prop.<process id>.tmp", then moves it over the old file:
// two stores at once never write the same file, and the name tells whether
// the run that made it is still alive.
const char* const TEMPORARY_INFIX = ".";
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
// The largest file a store writes: the longest user name and the longest
// password's ciphertext. A larger file is no store of this client's and is not
// read.
constexpr size_t MAX_FILE_BYTES =
    16 + STORED_USER_MAX + 8 * (STORED_PASSWORD_MAX / 8) + 16;

unsigned char* allocate_or_exit(size_t n) {
  unsigned char* p = (unsigned char*)calloc(n ? n : 1, 1);
  if (!p) fatal_system_error(TARVO_EXIT_SYSTEM, "malloc");
  return p;
}

// One snapshot of the file: its bytes, read whole through one open, so that
// user name and password come from the same store.
struct Snapshot {
  unsigned char bytes[MAX_FILE_BYTES];
  size_t len = 0;
};

// Reads the file at path into *snap, with the debug lines of the readers
// under method. Returns 1, or 0 when there is no file, an empty one or one
// too large to be a store.
int load_snapshot(const char* path, const char* method, Snapshot* snap) {
  int64_t size = 0;
  int read = plat_read_small_file(path, snap->bytes, sizeof snap->bytes, &size);
  if (!read && size < 0) {
    debug_reason reason(PLAT_ERROR_SYSTEM);
    debug_tracef(method, "Propfile - %s - could not be loaded", path);
    reason.trace(method);
    return 0;
  }
  if (!read) {
    debug_tracef(method, "Prop file is too large.Size is more than ::: %d ",
                 (int)sizeof snap->bytes);
    return 0;
  }
  snap->len = (size_t)size;
  if (size < 1) {
    debug_tracef(method, "Prop file is empty.Size is ::: %d ", (int)size);
    return 0;
  }
  return 1;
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

// Allocates and fills the 16 round keys of the "PLUMBOAT" key. Every copy
// of the client must encrypt under the same key, weak or not.
void make_schedule(des_schedule schedule) {
  unsigned char key[DES_BLOCK_BYTES];
  passphraseKey(PASS_PHRASE, key);
  const int allocated = allocate_key_schedule(key, schedule);
  wipe_secret(key, sizeof key);
  if (!allocated) fatal_system_error(TARVO_EXIT_SYSTEM, "key malloc");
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
  release_key_schedule(schedule);
  wipe_secret(padded, (size_t)rounded);
  free(padded);
  return out;
}

namespace {

// Removes the temporary files of stores that ended before moving them into
// place (killed, or the machine went down). Decided: a temporary counts as
// left behind when no process with the id in its name is running, and only
// then; there is no age limit, as a live store may be stopped for any time
// (a suspended job) and must find its file when it goes on. A process id
// reused by a running process keeps such a file until that process ends,
// which costs a few bytes and no credentials. The platform call never
// follows a link and never removes a folder.
void remove_dead_stores_temporaries(const char* path) {
  char prefix[CREDENTIALS_PATH_BYTES + 2];
  snprintf(prefix, sizeof prefix, "%s%s", path, TEMPORARY_INFIX);
  if (plat_remove_files_of_ended_processes(prefix, TEMPORARY_SUFFIX) > 0)
    debug_trace("createPropFile",
                "Removed temporary files of stores that did not finish");
}

// The name of this run's own temporary file beside path.
void temporary_name(const char* path, char* buf, size_t cap) {
  snprintf(buf, cap, "%s%s%lu%s", path, TEMPORARY_INFIX,
           (unsigned long)plat_process_id(), TEMPORARY_SUFFIX);
}

// The user name of the snapshot: everything after "user=" in the first
// line, without the line feed, nothing trimmed, as a text (a zero byte ends
// it). Zero-fills buf (size bytes) and copies the name into it when there is
// one that fits size - 1 characters. Returns 1 when buf holds a name.
int parse_user(const Snapshot& snap, char* buf, int size) {
  memset(buf, 0, (size_t)size);
  const unsigned char* lf =
      (const unsigned char*)memchr(snap.bytes, '\n', snap.len);
  const size_t line_len = lf ? (size_t)(lf - snap.bytes) : snap.len;
  // A first line with room for more than "user=" and size - 1 characters
  // could only give a cut name, and a cut name is someone else's.
  if (line_len > (size_t)size - 1 + USER_TAG_LEN) return 0;
  char line[MAX_FILE_BYTES + 1];
  memcpy(line, snap.bytes, line_len);
  line[line_len] = '\0';
  const char* found = strstr(line, USER_TAG);
  if (found) {
    const char* name = found + USER_TAG_LEN;
    const size_t name_len = strlen(name);
    if (name_len <= (size_t)size - 1) memcpy(buf, name, name_len);
  }
  wipe_secret(line, sizeof line);
  return buf[0] != '\0';
}

// The ciphertext of the snapshot into buf (cap bytes): the bytes after the
// "password=" that follows the first line feed, up to the final byte.
// Returns their count, or 0.
int parse_ciphertext(const Snapshot& snap, unsigned char* buf, int cap) {
  if (!buf || cap < 1) return 0;
  // The ciphertext's length comes from the first line feed, so a carriage
  // return before it (a file edited with CR LF) does not shift it. The
  // "password=" is looked for after that line feed: a user name may itself
  // hold the text "password=".
  const unsigned char* lf =
      (const unsigned char*)memchr(snap.bytes, '\n', snap.len);
  if (!lf) return 0;
  const size_t i = (size_t)(lf - snap.bytes);
  const unsigned char* tag =
      find_bytes(lf + 1, snap.len - i - 1, PASSWORD_TAG, PASSWORD_TAG_LEN);
  const int64_t n = (int64_t)snap.len - (int64_t)i - BYTES_AROUND_CIPHERTEXT;
  if (!tag || n < 1 || n > cap) return 0;
  const size_t start = (size_t)(tag - snap.bytes) + PASSWORD_TAG_LEN;
  // In a file of the client's layout the ciphertext ends one byte before
  // the end; anything else that would run past the end is not read.
  if ((int64_t)start + n > (int64_t)snap.len) return 0;
  memcpy(buf, snap.bytes + start, (size_t)n);
  return (int)n;
}

// Decrypts the n cipher bytes at the start of buf into buf (size bytes) as
// the password: the text up to its first zero byte, at most size - 1
// characters, zero-terminated, nothing of the ciphertext left.
void decrypt_in_place(char* buf, int n, int size) {
  unsigned char* plain = passwordCrypt((const unsigned char*)buf, n, 0);
  size_t len = 0;
  while (len < (size_t)n && len < (size_t)size - 1 && plain[len] != 0) ++len;
  memset(buf, 0, (size_t)size);
  memcpy(buf, plain, len);
  wipe_secret(plain, (size_t)n);
  free(plain);
}

// The path, with the readers' debug line under method when there is none.
int reader_path(char* path, const char* method) {
  if (getCredentialsFile(path)) return 1;
  debug_trace(method,
              "Unable to arrive at the path for the prop file... returning "
              "NULL");
  return 0;
}

void log_user(int found) {
  if (found) {
    debug_trace("getuserfrompropfile", "Found user info from prop file...");
  } else {
    debug_trace("getuserfrompropfile",
                "Either prop file is not present or if present, does not have "
                "the user info inside that, returning NULL");
  }
}

// Parses and decrypts the password of the snapshot into buf (size bytes,
// zero-filled first). Returns 1, or 0 with the debug line of no password.
int take_password(const Snapshot& snap, char* buf, int size) {
  memset(buf, 0, (size_t)size);
  const int n = parse_ciphertext(snap, (unsigned char*)buf, size);
  if (n == 0) {
    debug_trace("getpasswordfrompropfile",
                "Either prop file is not present or if present, does not have "
                "the passwd info inside that, returning NULL");
    return 0;
  }
  decrypt_in_place(buf, n, size);
  debug_trace("getpasswordfrompropfile", "Found passwd info from prop file...");
  return 1;
}

}  // namespace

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
  remove_dead_stores_temporaries(path);
  char temporary[CREDENTIALS_PATH_BYTES + 16];
  temporary_name(path, temporary, sizeof temporary);
  // Something at this run's own name can only be what an ended run with the
  // same process id left: no live process but this one has the id. Removing
  // it (a link itself, never what it points to) lets the exclusive create
  // below succeed; whatever appears there meanwhile makes it fail.
  remove(temporary);

  size_t len = 0;
  unsigned char* record = build_record(user, password, &len);
  // Written whole beside the old file, flushed, then put in its place: a
  // store that fails on the way leaves the credentials stored before.
  const int stored = plat_replace_private_file(path, temporary, record, len);
  debug_reason reason(PLAT_ERROR_SYSTEM);
  wipe_secret(record, len);
  free(record);
  if (!stored) {
    debug_trace("createPropFile", "CLICredentials.prop is not created");
    reason.trace("createPropFile");
    return;
  }
  debug_trace("createPropFile",
              "CLICredentials.prop created with new password");
}

int readStoredCredentials(char* user, char* password, int size) {
  if (!user || !password || size < 1) return 0;
  memset(user, 0, (size_t)size);
  memset(password, 0, (size_t)size);
  char path[CREDENTIALS_PATH_BYTES];
  if (!reader_path(path, "getuserfrompropfile")) return 0;
  Snapshot* snap = (Snapshot*)allocate_or_exit(sizeof(Snapshot));
  int found = 0;
  if (load_snapshot(path, "getuserfrompropfile", snap)) {
    const int has_user = parse_user(*snap, user, size);
    log_user(has_user);
    // As before: the password is only looked for once a user name was found.
    found = has_user && take_password(*snap, password, size);
  }
  wipe_secret(snap, sizeof(Snapshot));
  free(snap);
  if (!found) {
    memset(user, 0, (size_t)size);
    memset(password, 0, (size_t)size);
  }
  return found;
}

char* getuserfrompropfile(char* buf, int size) {
  if (!buf || size < 1) return nullptr;
  memset(buf, 0, (size_t)size);
  char path[CREDENTIALS_PATH_BYTES];
  if (!reader_path(path, "getuserfrompropfile")) return nullptr;
  Snapshot* snap = (Snapshot*)allocate_or_exit(sizeof(Snapshot));
  const int loaded = load_snapshot(path, "getuserfrompropfile", snap);
  const int found = loaded && parse_user(*snap, buf, size);
  wipe_secret(snap, sizeof(Snapshot));
  free(snap);
  if (loaded) log_user(found);
  return found ? buf : nullptr;
}

int readPassword(const char* path, unsigned char* buf, int cap) {
  Snapshot* snap = (Snapshot*)allocate_or_exit(sizeof(Snapshot));
  const int n = load_snapshot(path, "readPassword", snap)
                    ? parse_ciphertext(*snap, buf, cap)
                    : 0;
  wipe_secret(snap, sizeof(Snapshot));
  free(snap);
  return n;
}

char* getpasswordfrompropfile(char* buf, int size) {
  if (!buf || size < 1) return nullptr;
  memset(buf, 0, (size_t)size);
  char path[CREDENTIALS_PATH_BYTES];
  if (!reader_path(path, "getpasswordfrompropfile")) return nullptr;
  const int n = readPassword(path, (unsigned char*)buf, size);
  if (n == 0) {
    debug_trace("getpasswordfrompropfile",
                "Either prop file is not present or if present, does not have "
                "the passwd info inside that, returning NULL");
    return nullptr;
  }
  decrypt_in_place(buf, n, size);
  debug_trace("getpasswordfrompropfile", "Found passwd info from prop file...");
  return buf;
}

void removeCredentialsFile(void) {
  char path[CREDENTIALS_PATH_BYTES];
  if (!getCredentialsFile(path)) return;
  remove(path);
  // What ended stores left holds credentials too.
  remove_dead_stores_temporaries(path);
}
