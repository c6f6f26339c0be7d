// The Win32 side of the environment helpers.
#include "testing/environment.h"

#include <stdlib.h>

bool set_env(const char* name, const char* value) {
  // An empty value removes the variable.
  return _putenv_s(name, value ? value : "") == 0;
}

scoped_environment_array::scoped_environment_array(char** entries)
    : saved_(_environ) {
  _environ = entries;
}

scoped_environment_array::~scoped_environment_array() { _environ = saved_; }
