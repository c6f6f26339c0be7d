/*
 * Wraps Win32 calls for tests: one class keeps an open handle on a named mutex until it is
 * destroyed, and two functions report what a security descriptor or a kernel object's descriptor
 * says about its access list.
 */
#include "testing/objects_win32.h"

#include <windows.h>

#include <aclapi.h>

held_named_mutex::held_named_mutex(const std::string& name) {
  HANDLE made = CreateMutexA(NULL, FALSE, name.c_str());
  if (made != NULL) handle_ = reinterpret_cast<plat_handle>(made);
}

held_named_mutex::~held_named_mutex() {
  if (ok()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

descriptor_facts describe_descriptor(void* descriptor) {
  descriptor_facts facts;
  facts.valid = IsValidSecurityDescriptor(descriptor) != 0;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  facts.control_read =
      GetSecurityDescriptorControl(descriptor, &control, &revision) != 0;
  facts.revision = revision;
  BOOL present = FALSE;
  BOOL defaulted = TRUE;
  // Starts as a non-null dummy, so a call that leaves it untouched is not read as a null list.
  PACL acl = reinterpret_cast<PACL>(1);
  facts.dacl_read =
      GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) != 0;
  facts.dacl_present = present != 0;
  facts.dacl_null = acl == nullptr;
  facts.dacl_defaulted = defaulted != 0;
  return facts;
}

int object_has_null_acl(plat_handle object) {
  PACL acl = reinterpret_cast<PACL>(1);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(reinterpret_cast<HANDLE>(object), SE_KERNEL_OBJECT,
                      DACL_SECURITY_INFORMATION, NULL, NULL, &acl, NULL,
                      &descriptor) != ERROR_SUCCESS)
    return -1;
  const int null_acl = acl == nullptr ? 1 : 0;
  // GetSecurityInfo allocated the descriptor that acl points into, so the test comes before the
  // free.
  LocalFree(descriptor);
  return null_acl;
}
