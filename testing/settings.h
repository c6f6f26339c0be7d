// The settings store that plat_read_registry_string reads, and an
// installation registered in it, both private to one test.
#ifndef TESTING_SETTINGS_H_
#define TESTING_SETTINGS_H_

#include <stddef.h>

#include <string>

#include "testing/files.h"

// A store of this process only, empty at the start: on POSIX a file in a
// temporary folder that TARVO_REGISTRY names; on Windows a private key under
// HKEY_CURRENT_USER that stands in for HKEY_LOCAL_MACHINE in this process
// (RegOverridePredefKey), so tests running at the same time never see each
// other's values and the machine's own key is never touched. One object at a
// time; the destructor puts the real store back.
class scoped_settings {
 public:
  scoped_settings();
  ~scoped_settings();
  scoped_settings(const scoped_settings&) = delete;
  scoped_settings& operator=(const scoped_settings&) = delete;

  // 1 when the store can be used, else 0 and why in reason().
  int ready() const { return ready_; }
  const char* reason() const { return reason_; }

  // Stores the text value name, creating the key when it is missing.
  int set(const char* name, const char* value);
  // Stores size bytes as the value, exactly as given: on Windows with the
  // registry type `type` (1 REG_SZ, 4 REG_DWORD) and no terminator added; on
  // POSIX as the bytes after "name=" (the type is not looked at).
  int set_bytes(const char* name, unsigned long type, const void* data,
                size_t size);
  // Makes the key, without values when it has none yet. Returns 1, else 0.
  int make_key();
  // Removes the key with its values. Returns 1, else 0.
  int remove_key();

 private:
  int ready_ = 0;
  const char* reason_ = "";
  // Platform state: the file and its values on POSIX, the private key's
  // path on Windows.
  struct state;
  state* state_ = nullptr;
};

// A temporary installation made the install directory of this process (the
// settings value Root, with a separator at its end): its data folder exists,
// and holds the key file once write_key has been called. Undone by the
// destructor.
class scoped_install {
 public:
  scoped_install();
  scoped_install(const scoped_install&) = delete;
  scoped_install& operator=(const scoped_install&) = delete;

  bool ok() const { return ok_; }
  // The installation's folder, without a separator at its end.
  const std::string& folder() const { return dir_.path(); }
  // Writes the 8-byte key file data/CLISocketKey.dat (any bytes given).
  bool write_key(const std::string& bytes);
  std::string key_path() const;

 private:
  temp_folder dir_;
  scoped_settings settings_;
  bool ok_ = false;
};

#endif  // TESTING_SETTINGS_H_
