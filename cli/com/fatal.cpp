/*
 * Ends the run on the client's own failures: each function prints its message, then exits with the
 * status, or throws tarvo_exit carrying it when TARVO_EXIT_SEAM is defined. fatal_out_of_memory
 * sets errno to ENOMEM so that perror prints its text.
 */
#include "cli/com/fatal.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "cli/com/exit_status.h"

#include "cli/nls/message.h"
#include "common/platform/platform.h"

// TARVO_EXIT_SEAM: see fatal.h; without it these are the plain exits.

void fatal_message(int status, const char* key) {
  print_message(key, 1);
#ifdef TARVO_EXIT_SEAM
  throw tarvo_exit{status};
#else
  exit(status);
#endif
}

void fatal_system_error(int status, const char* prefix) {
  plat_complete_locale();
  perror(prefix);
#ifdef TARVO_EXIT_SEAM
  throw tarvo_exit{status};
#else
  exit(status);
#endif
}

void fatal_out_of_memory(const char*) {
  errno = ENOMEM;
  fatal_system_error(TARVO_EXIT_SYSTEM, "malloc");
}
