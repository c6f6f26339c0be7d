// What only POSIX lets a test do to processes: children that stand for
// programs still running or long gone, and limits on the size of the files
// a process writes. (testing/process.h holds what both builds offer.)
#ifndef TESTING_PROCESS_POSIX_H_
#define TESTING_PROCESS_POSIX_H_

#include <stddef.h>

#include <functional>

// A child process that waits until it is killed, standing for a program
// that is still running. Killed and waited for by the destructor.
class paused_child {
 public:
  paused_child();
  ~paused_child();
  paused_child(const paused_child&) = delete;
  paused_child& operator=(const paused_child&) = delete;

  // 0 when it could not be started.
  unsigned long id() const { return id_; }

 private:
  unsigned long id_ = 0;
};

// The id of a process that has ended and been waited for, which is free
// again; 0 when none could be made.
unsigned long ended_process_id();

// Runs body in a child process whose files may grow to at most bytes
// (RLIMIT_FSIZE, with SIGXFSZ ignored so that a write past it fails instead
// of ending the child), and waits for it. Returns what body returned as the
// child's exit status, or -1 when the child could not be run, could not set
// the limit or was ended by a signal; *child_id is the child's id.
int run_with_file_size_limit(size_t bytes, const std::function<int()>& body,
                             unsigned long* child_id);

// The same limit on this process for the lifetime of the object (SIGXFSZ
// ignored meanwhile); the old limit and handler come back in the
// destructor.
class scoped_file_size_limit {
 public:
  explicit scoped_file_size_limit(size_t bytes);
  ~scoped_file_size_limit();
  scoped_file_size_limit(const scoped_file_size_limit&) = delete;
  scoped_file_size_limit& operator=(const scoped_file_size_limit&) = delete;

  bool ok() const { return ok_; }
  // Puts the old limit and handler back now. Returns true on success.
  bool end();

 private:
  bool ok_ = false;
  bool saved_ = false;
  unsigned long long old_soft_ = 0;
  void (*old_handler_)(int) = nullptr;
};

// Sets the file mode creation mask of this process; returns the old one.
unsigned set_file_mode_mask(unsigned mask);

#endif  // TESTING_PROCESS_POSIX_H_
