// The Win32 settings store: a private tree under HKEY_CURRENT_USER that
// stands in for HKEY_LOCAL_MACHINE in this process.
#include "testing/settings.h"

#include <windows.h>

#include <string.h>

#include <string>

namespace {

// Every make_key, set_bytes and remove_key opens this key under HKEY_LOCAL_MACHINE, which in this
// process leads into the private tree.
const char SETTINGS_KEY[] = "SOFTWARE\\Ostrel\\Velmar\\CurrentVersion";

}  // namespace

struct scoped_settings::state {
  std::string private_root;
};

scoped_settings::scoped_settings() {
  state_ = new state;
  // Named after the process id, so tests in different processes get different trees.
  state_->private_root = "Software\\TarvoTest\\" +
                         std::to_string(GetCurrentProcessId());
  HKEY root;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, state_->private_root.c_str(), 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, &root,
                      nullptr) != ERROR_SUCCESS) {
    reason_ = "cannot make a key under HKEY_CURRENT_USER";
    // Cleared so that the destructor deletes no tree it did not make.
    state_->private_root.clear();
    return;
  }
  // From here on, HKEY_LOCAL_MACHINE in this process leads to root; on failure private_root stays
  // set, so the destructor still deletes the tree, but ready_ stays 0.
  LONG overridden = RegOverridePredefKey(HKEY_LOCAL_MACHINE, root);
  RegCloseKey(root);
  if (overridden != ERROR_SUCCESS) {
    reason_ = "cannot stand in for HKEY_LOCAL_MACHINE";
    return;
  }
  ready_ = 1;
}

// The override is undone only when it was set, and the tree is deleted only when it was created.
scoped_settings::~scoped_settings() {
  if (ready_) RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  if (!state_->private_root.empty())
    RegDeleteTreeA(HKEY_CURRENT_USER, state_->private_root.c_str());
  delete state_;
}

int scoped_settings::set(const char* name, const char* value) {
  // The size counts the terminating NUL, so a REG_SZ value is stored with it, unlike the POSIX
  // store.
  return set_bytes(name, REG_SZ, value, strlen(value) + 1);
}

int scoped_settings::make_key() {
  if (!ready_) return 0;
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return 0;
  RegCloseKey(key);
  return 1;
}

int scoped_settings::set_bytes(const char* name, unsigned long type,
                               const void* data, size_t size) {
  if (!ready_) return 0;
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, SETTINGS_KEY, 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return 0;
  LONG rc =
      RegSetValueExA(key, name, 0, (DWORD)type, (const BYTE*)data, (DWORD)size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

int scoped_settings::remove_key() {
  if (!ready_) return 0;
  // RegDeleteKeyA removes only a key without subkeys; a key that was never made counts as removed.
  LONG rc = RegDeleteKeyA(HKEY_LOCAL_MACHINE, SETTINGS_KEY);
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}
