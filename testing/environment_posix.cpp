// The POSIX side of the environment helpers.
#include "testing/environment.h"

#include <stdlib.h>
#include <unistd.h>

bool set_env(const char* name, const char* value) {
  // Both calls return 0 on success; setenv's last argument 1 overwrites an existing value.
  return (value ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

scoped_environment_array::scoped_environment_array(char** entries)
    : saved_(environ) {
  environ = entries;
}

scoped_environment_array::~scoped_environment_array() { environ = saved_; }
