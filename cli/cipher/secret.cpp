#include "cli/cipher/secret.h"

#include <errno.h>
#include <stdlib.h>

void wipe_secret(void* p, size_t n) {
  volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *b++ = 0;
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
