// Memory of the conversation owned by the scope that allocated it. A failure
// that ends the run may return through its callers instead of exiting (a
// test build does so); what a scope holds is released on that way too.
#ifndef CLI_CONVERSATION_OWNED_MEMORY_H_
#define CLI_CONVERSATION_OWNED_MEMORY_H_

#include <stdio.h>
#include <stdlib.h>

#include <memory>

#include "cli/cipher/secret.h"

struct free_deleter {
  void operator()(void* p) const { free(p); }
};

// A malloc'd block, released with free.
template <class T>
using malloc_ptr = std::unique_ptr<T, free_deleter>;

struct fclose_deleter {
  void operator()(FILE* f) const { fclose(f); }
};

// An open file, closed at the end of its scope.
using file_ptr = std::unique_ptr<FILE, fclose_deleter>;

// A malloc'd block that held a secret: overwritten with zeros (wipe_secret)
// before it is released.
class secret_bytes {
 public:
  secret_bytes() = default;
  // Takes p (malloc'd, n bytes, may be null).
  secret_bytes(void* p, size_t n) : p_((unsigned char*)p), n_(n) {}
  ~secret_bytes() { reset(); }
  secret_bytes(const secret_bytes&) = delete;
  secret_bytes& operator=(const secret_bytes&) = delete;

  unsigned char* get() const { return p_; }
  // Wipes and releases the block now.
  void reset() {
    if (p_) wipe_secret(p_, n_);
    free(p_);
    p_ = nullptr;
    n_ = 0;
  }

 private:
  unsigned char* p_ = nullptr;
  size_t n_ = 0;
};

#endif  // CLI_CONVERSATION_OWNED_MEMORY_H_
