// The parts of the environment helpers that read alike on both platforms.
#include "testing/environment.h"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "common/platform/platform.h"

// Undoes the saves newest first, so a variable changed twice ends as it was before the first
// change: with A unset, set("A","1") saves "unset" and set("A","2") saves "1"; the loop restores
// "1" and then removes A.
scoped_env::~scoped_env() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    set_env(it->name.c_str(), it->was_set ? it->value.c_str() : nullptr);
}

bool scoped_env::set(const char* name, const char* value) {
  // The old state is recorded before the change and even when set_env then fails, so the
  // destructor still puts it back.
  keep(name);
  return set_env(name, value);
}

void scoped_env::keep(const char* name) {
  const char* old = getenv(name);
  // was_set keeps an unset variable apart from one set to the empty string.
  saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
}

scoped_current_folder::scoped_current_folder(const std::string& folder) {
  // Read before the change; when it cannot be found, old_ stays empty and the destructor does not
  // try to go back.
  old_ = current_folder();
  std::error_code ec;
  std::filesystem::current_path(folder, ec);
  entered_ = !ec;
}

scoped_current_folder::~scoped_current_folder() {
  if (old_.empty()) return;
  std::error_code ec;
  std::filesystem::current_path(old_, ec);
  if (ec) ADD_FAILURE() << old_;
}

std::string current_folder() {
  std::error_code ec;
  std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? std::string() : here.string();
}

namespace {

const char* null_device() {
  return plat_path_separator == '/' ? "/dev/null" : "NUL";
}

}  // namespace

scoped_stdin::scoped_stdin(const std::string& bytes) {
  if (!dir_.ok()) return;
  std::string path = dir_.file("stdin");
  ok_ = write_file(path, bytes) && freopen(path.c_str(), "r", stdin);
}

scoped_stdin::~scoped_stdin() {
  // The file must be closed before its folder can go (Windows).
  if (!freopen(null_device(), "r", stdin)) fclose(stdin);
}
