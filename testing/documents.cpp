// The documents folder helper, alike on both platforms: only where the
// folder comes from differs.
#include "testing/documents.h"

#include <stdio.h>

#include "common/platform/platform.h"

namespace {

// POSIX is told apart by the path separator.
const bool POSIX = plat_path_separator == '/';

}  // namespace

scoped_documents::~scoped_documents() {
  // Put back in reverse order, so a path kept twice ends with the contents it had first.
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
    if (it->existed)
      write_file(it->path, it->bytes);
    else
      remove(it->path.c_str());
  }
}

std::string scoped_documents::open() {
  if (POSIX) {
    if (!home_.ok()) return "no temporary directory";
    // The folder follows HOME, so the code under test finds the same temporary folder.
    if (!env_.set("HOME", home_.path().c_str())) return "cannot set HOME";
    folder_ = home_.file("Documents");
    return "";
  }
  char buf[4096];
  if (!plat_documents_folder(buf, sizeof buf)) return "no documents folder";
  folder_ = buf;
  return "";
}

std::string scoped_documents::file(const std::string& name) const {
  return folder_ + plat_path_separator + name;
}

void scoped_documents::keep(const std::string& path) {
  kept k;
  k.path = path;
  // A file that cannot be read counts as missing and is removed in the destructor.
  k.existed = read_file(k.path, &k.bytes);
  kept_.push_back(k);
}

bool scoped_documents::break_folder() {
  if (!POSIX || !home_.ok()) return false;
  const std::string not_a_home = home_.file("not_a_home");
  // With HOME a regular file, no Documents folder can be made beneath it.
  return write_file(not_a_home, "x") && env_.set("HOME", not_a_home.c_str());
}
