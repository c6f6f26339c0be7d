#include "cli/com/fatal.h"

#include <stdio.h>
#include <stdlib.h>

#include "cli/nls/message.h"

void fatal_message(int status, const char* key) {
  print_message(key, 1);
  exit(status);
}

void fatal_system_error(int status, const char* prefix) {
  perror(prefix);
  exit(status);
}
