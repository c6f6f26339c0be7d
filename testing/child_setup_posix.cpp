/*
 * Makes the requested changes in order, bind mount, then host name, then account, and returns 0 at
 * the first that fails, leaving the later ones undone.
 */
#include "testing/child_setup_posix.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

int apply_child_changes(void* arg) {
  const child_changes* c = (const child_changes*)arg;
  if (!c->bind_target.empty()) {
    // Private, so that the bind mount never shows outside the child.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(c->bind_source.c_str(), c->bind_target.c_str(), nullptr, MS_BIND,
              nullptr) != 0) {
      return 0;
    }
  }
  if (!c->hostname.empty() &&
      (unshare(CLONE_NEWUTS) != 0 ||
       sethostname(c->hostname.data(), c->hostname.size()) != 0)) {
    return 0;
  }
  // The group goes first, since after setuid to an ordinary account setgid is no longer allowed.
  if (c->switch_account && (setgid(c->gid) != 0 || setuid(c->uid) != 0)) {
    return 0;
  }
  return 1;
}
