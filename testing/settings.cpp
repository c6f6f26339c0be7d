// The installation over the settings store, alike on both platforms.
#include "testing/settings.h"

#include "common/platform/platform.h"

// The folder, the store and the data folder must all exist before Root is stored; if any is
// missing, ok_ stays false and write_key writes nothing.
scoped_install::scoped_install() {
  if (!dir_.ok() || !settings_.ready() || !make_dirs(dir_.file("data")))
    return;
  const std::string root = dir_.path() + plat_path_separator;
  ok_ = settings_.set("Root", root.c_str()) == 1;
}

std::string scoped_install::key_path() const {
  return dir_.file(std::string("data") + plat_path_separator +
                   "CLISocketKey.dat");
}

bool scoped_install::write_key(const std::string& bytes) {
  return ok_ && write_file(key_path(), bytes);
}
