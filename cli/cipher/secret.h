// Secrets in memory: clearing them before their memory is given back, and
// the key schedule's round-key blocks, which hold key material and are
// allocated one by one as des.h asks of its callers.
#ifndef CLI_CIPHER_SECRET_H_
#define CLI_CIPHER_SECRET_H_

#include <stddef.h>

#include "cli/cipher/des.h"

// Overwrites the n bytes at p with zeros in a way the compiler cannot drop
// as dead even when the memory is freed right after.
// A null p with n 0 does nothing.
void wipe_secret(void* p, size_t n);

// Allocates the 16 round-key blocks of schedule and fills them from the 8
// key bytes at key. A weak or semi-weak key, or one of wrong parity, is used
// all the same (keyScheduleUnchecked): a conforming DES at the other end
// computes the same blocks with it, so a key someone else chose is never
// refused. Returns 1; 0 when memory runs out, with no block left allocated
// and errno as the failed allocation left it (the schedule's pointers are
// then not to be used).
[[nodiscard]] int allocate_key_schedule(const unsigned char* key,
                                        des_schedule schedule);

// Wipes and frees the 16 blocks of a schedule from allocate_key_schedule.
void release_key_schedule(des_schedule schedule);

#endif  // CLI_CIPHER_SECRET_H_
