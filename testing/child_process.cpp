// The parts of the child process helper that read alike on both platforms.
#include "testing/child_process.h"

#include "common/platform/platform.h"

int run_child_program(const std::string& program,
                      const std::vector<std::string>& args) {
  child_program child(program, args);
  int status = -1;
  if (!child.wait(CHILD_WAIT_MS, &status)) return -1;
  return status;
}

std::string test_program_path() {
  char path[1024];
  return plat_executable_path(path, sizeof path) ? std::string(path)
                                                 : std::string();
}
