#include "cli/cipher/secret.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

void wipe_secret(void* p, size_t n) {
  if (n == 0) return;
  memset(p, 0, n);
  // The empty statement says it may read the memory at p, so the compiler
  // must keep the memset even when the memory is freed or goes out of scope
  // right after; memset itself stays as fast as it is.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

int allocate_key_schedule(const unsigned char* key, des_schedule schedule) {
  for (int i = 0; i < DES_ROUNDS; ++i) {
    schedule[i] = static_cast<unsigned char*>(malloc(DES_ROUND_KEY_BYTES));
    if (!schedule[i]) {
      const int error = errno;  // free may change it; callers print it
      while (i-- > 0) free(schedule[i]);
      errno = error;
      return 0;
    }
  }
  if (keySchedule(key, 0, schedule) != DES_KEY_OK)
    keyScheduleUnchecked(key, 0, schedule);
  return 1;
}

void release_key_schedule(des_schedule schedule) {
  for (int i = 0; i < DES_ROUNDS; ++i) {
    wipe_secret(schedule[i], DES_ROUND_KEY_BYTES);
    free(schedule[i]);
  }
}
