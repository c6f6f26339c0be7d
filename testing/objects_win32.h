// What the tests of the Windows loader check on the system's objects: a
// named mutex held from outside, and the access lists of security
// descriptors and shared objects. Windows only.
#ifndef TESTING_OBJECTS_WIN32_H_
#define TESTING_OBJECTS_WIN32_H_

#include <string>

#include "common/platform/platform.h"

// A handle on the named mutex `name` (made when missing, not taken), held
// until the object goes: it keeps the mutex in existence.
class held_named_mutex {
 public:
  explicit held_named_mutex(const std::string& name);
  ~held_named_mutex();
  held_named_mutex(const held_named_mutex&) = delete;
  held_named_mutex& operator=(const held_named_mutex&) = delete;

  bool ok() const { return handle_ != PLAT_NO_HANDLE; }

 private:
  plat_handle handle_ = PLAT_NO_HANDLE;
};

// What a security descriptor says about itself and its access list.
struct descriptor_facts {
  bool valid = false;          // IsValidSecurityDescriptor
  bool control_read = false;   // GetSecurityDescriptorControl succeeded
  unsigned long revision = 0;  // as it gave
  bool dacl_read = false;      // GetSecurityDescriptorDacl succeeded
  bool dacl_present = false;   // as it gave
  bool dacl_null = false;      // the list is null: no restriction
  bool dacl_defaulted = true;  // as it gave
};

descriptor_facts describe_descriptor(void* descriptor);

// 1 when the object's access list is null (no restriction), 0 when it has
// one, -1 when it cannot be read.
int object_has_null_acl(plat_handle object);

#endif  // TESTING_OBJECTS_WIN32_H_
