// Who the user is when the command line does not say: the "User: " and
// "Password:" prompts, the keystroke reader without echo (also used by the
// server's secret-line command), and the operating-system account.
#ifndef CLI_CREDENTIALS_USER_IDENTITY_H_
#define CLI_CREDENTIALS_USER_IDENTITY_H_

#include <stddef.h>

// With word_count > 0: zero-fills buf (size bytes), writes "User: " on
// standard output, reads one echoed line of at most size - 1 characters from
// standard input and cuts it at its first CR or LF. Returns buf; with
// word_count <= 0 returns null and touches nothing.
char* promptUser(char* buf, int size, int word_count);

// As promptUser, with "Password:" and readNoEcho(buf, size - 1).
char* promptPassword(char* buf, int size, int word_count);

// Reads keystrokes from the console without echo into buf until limit bytes
// are stored or the byte just stored is CR or LF (stored too), then writes CR
// LF to the console and a zero byte behind the last stored byte: buf must
// hold limit + 1 bytes. Without a console the read ends as at end of input.
void readNoEcho(char* buf, int limit);

// The running account's name and its domain. *name_size and *domain_size
// give the buffer sizes and receive the lengths. Returns true when both were
// filled.
bool GetCurrentUserAndDomain(char* name, unsigned long* name_size,
                             char* domain, unsigned long* domain_size);

// "domain\name" of the running account, or an empty text when the lookup
// fails (debug line "GetCurrentUserAndDomain Failed"). Newly allocated,
// owned by the caller; null only when memory runs out.
char* getuser_legacy(void);

#endif  // CLI_CREDENTIALS_USER_IDENTITY_H_
