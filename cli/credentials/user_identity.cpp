#include "cli/credentials/user_identity.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli/com/debug_log.h"
#include "common/platform/platform.h"

namespace {

// The account lookup's buffers: 500 bytes for the name, 1000 for the domain,
// in which "domain\name" is then built.
constexpr size_t ACCOUNT_NAME_BYTES = 500;
constexpr size_t ACCOUNT_DOMAIN_BYTES = 1000;

// Turns every carriage return and line feed of the text into a zero byte,
// which cuts it at the first of them.
void clear_line_ends(char* text) {
  for (size_t i = 0, len = strlen(text); i < len; ++i) {
    if (text[i] == '\r' || text[i] == '\n') text[i] = '\0';
  }
}

}  // namespace

char* promptUser(char* buf, int size, int word_count) {
  // Without a command word the run stops with the usage text; no prompt. A
  // buffer without room for the terminator cannot take a line either.
  if (word_count <= 0 || size <= 0) return nullptr;
  memset(buf, 0, (size_t)size);
  fputs("User: ", stdout);
  fflush(stdout);
  // End of input leaves the zero-filled buffer, an empty user name; after
  // a read error fgets leaves the buffer undefined, so it is cleared again.
  if (!fgets(buf, size, stdin) && ferror(stdin)) memset(buf, 0, (size_t)size);
  clear_line_ends(buf);
  return buf;
}

char* promptPassword(char* buf, int size, int word_count) {
  if (word_count <= 0 || size <= 0) return nullptr;
  memset(buf, 0, (size_t)size);
  fputs("Password:", stdout);
  fflush(stdout);
  readNoEcho(buf, size - 1);
  clear_line_ends(buf);
  return buf;
}

void readNoEcho(char* buf, int limit) {
  // A negative limit leaves no room even for the terminator.
  if (limit < 0) return;
  int stored = 0;
  // Every keystroke is stored as it comes, backspace included: there is no
  // line editing. The Enter key arrives as a carriage return.
  while (stored < limit) {
    int key = plat_read_key_noecho();
    if (key < 0) break;  // no console, or its input ended
    buf[stored++] = (char)key;
    if (key == '\r' || key == '\n') break;
  }
  plat_console_put('\r');
  plat_console_put('\n');
  buf[stored] = '\0';
}

bool GetCurrentUserAndDomain(char* name, unsigned long* name_size, char* domain,
                             unsigned long* domain_size) {
  size_t name_cap = (size_t)*name_size;
  size_t domain_cap = (size_t)*domain_size;
  if (!plat_account_name_and_domain(name, &name_cap, domain, &domain_cap))
    return false;
  // The lengths handed back are measured within the buffers, so they are
  // the text lengths whatever the lookup itself reported.
  *name_size = (unsigned long)strnlen(name, (size_t)*name_size);
  *domain_size = (unsigned long)strnlen(domain, (size_t)*domain_size);
  return true;
}

char* getuser_legacy(void) {
  char* name = (char*)calloc(ACCOUNT_NAME_BYTES, 1);
  char* domain = (char*)calloc(ACCOUNT_DOMAIN_BYTES, 1);
  if (!name || !domain) {
    free(name);
    free(domain);
    return nullptr;
  }
  unsigned long name_size = ACCOUNT_NAME_BYTES;
  unsigned long domain_size = ACCOUNT_DOMAIN_BYTES;
  bool found = GetCurrentUserAndDomain(name, &name_size, domain, &domain_size);
  // The lengths are measured again within the buffers rather than trusted.
  size_t name_len = found ? strnlen(name, ACCOUNT_NAME_BYTES) : 0;
  size_t domain_len = found ? strnlen(domain, ACCOUNT_DOMAIN_BYTES) : 0;
  // "domain\name" must fit the domain buffer whole. One that does not is
  // treated as a failed lookup: a cut name could be some other account's.
  if (!found || name_len == ACCOUNT_NAME_BYTES ||
      domain_len + 1 + name_len >= ACCOUNT_DOMAIN_BYTES) {
    debug_trace("getuser_legacy", "GetCurrentUserAndDomain Failed");
    domain[0] = '\0';
    free(name);
    return domain;
  }
  // A backslash on every platform: it is the user-name form the server
  // expects.
  domain[domain_len] = '\\';
  memcpy(domain + domain_len + 1, name, name_len + 1);
  free(name);
  return domain;
}
