/*
 * Keeps one process-wide exit for failed allocations; out_of_memory calls it, then prints and
 * aborts if it returns or none is set.
 */
#include "common/props/out_of_memory.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

out_of_memory_exit chosen_exit = nullptr;

}  // namespace

void set_out_of_memory_exit(out_of_memory_exit exit_function) {
  chosen_exit = exit_function;
}

void out_of_memory(const char* what) {
  if (chosen_exit) chosen_exit(what);
  fprintf(stderr, "%s: out of memory\n", what);
  abort();
}
