// Changes a test can make to a child process between fork and exec, through
// process_launch::child_setup: a private mount namespace with one folder
// bound over another, a private host name, another account. Linux only;
// the namespaces need root (or a user namespace the system allows).
#ifndef TESTING_CHILD_SETUP_POSIX_H_
#define TESTING_CHILD_SETUP_POSIX_H_

#include <sys/types.h>

#include <string>

struct child_changes {
  // With bind_target set: bind_source is mounted over bind_target in a
  // mount namespace of the child's own.
  std::string bind_source;
  std::string bind_target;
  // With hostname set: the child gets it in a UTS namespace of its own.
  std::string hostname;
  // With switch_account: the child runs as uid/gid.
  bool switch_account = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The child_setup function; its argument is a const child_changes*. Uses
// only system calls, as the child of a threaded program must. Returns 1,
// or 0 with errno set (the runner then reports that exec failed).
int apply_child_changes(void* changes);

#endif  // TESTING_CHILD_SETUP_POSIX_H_
