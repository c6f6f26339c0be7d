#include "cli/nls/message.h"

#include <stdio.h>

#include "cli/com/debug_log.h"

// The catalog lookup comes with the message catalogs; until then every
// message is reported as its key, which is exactly what the lookup does when
// no catalog is found.
void print_message(const char* key, int /*to_stderr*/) {
  fprintf(stderr, "%s\n", key);
  debug_trace("print_message", "DBGError: Could not determine nls file name");
}
