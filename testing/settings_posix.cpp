// The POSIX settings store: a file of "name=value" lines that TARVO_REGISTRY
// names while the object lives.
#include "testing/settings.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/environment.h"

// Holds every value in memory in the order first set; each change rewrites the whole file from
// this list.
struct scoped_settings::state {
  temp_folder folder;
  std::string file;
  scoped_env variable;
  std::vector<std::pair<std::string, std::string>> values;

  // Truncates the file ("wb") and writes one name=value line per pair; returns 1 only when fclose
  // succeeds, so a failed flush counts as failure.
  int write() const {
    FILE* f = fopen(file.c_str(), "wb");
    if (f == nullptr) return 0;
    for (const auto& v : values) {
      fwrite(v.first.data(), 1, v.first.size(), f);
      fputc('=', f);
      fwrite(v.second.data(), 1, v.second.size(), f);
      fputc('\n', f);
    }
    return fclose(f) == 0;
  }
};

// Allocated before any check so the destructor can delete it even when ready_ stays 0.
scoped_settings::scoped_settings() {
  state_ = new state;
  if (!state_->folder.ok()) {
    reason_ = "cannot make a temporary folder";
    return;
  }
  state_->file = state_->folder.file("CurrentVersion");
  // The file itself is not created here; it first appears when set_bytes or make_key writes.
  if (!state_->variable.set("TARVO_REGISTRY", state_->file.c_str())) {
    reason_ = "cannot set TARVO_REGISTRY";
    return;
  }
  ready_ = 1;
}

scoped_settings::~scoped_settings() { delete state_; }

int scoped_settings::set(const char* name, const char* value) {
  return set_bytes(name, 1, value, strlen(value));
}

int scoped_settings::set_bytes(const char* name, unsigned long type,
                               const void* data, size_t size) {
  (void)type;
  if (!ready_) return 0;
  std::string value((const char*)data, size);
  // A name already present keeps its line and gets the new value; a new name is appended. Setting
  // A, then B, then A again leaves the lines A=new and then B.
  for (auto& v : state_->values) {
    if (v.first == name) {
      v.second = value;
      return state_->write();
    }
  }
  state_->values.emplace_back(name, value);
  return state_->write();
}

int scoped_settings::make_key() { return ready_ ? state_->write() : 0; }

// A file that was never written (ENOENT) still counts as removed; a later set starts again from an
// empty list.
int scoped_settings::remove_key() {
  if (!ready_) return 0;
  state_->values.clear();
  return remove(state_->file.c_str()) == 0 || errno == ENOENT;
}
