// The process's environment, current folder and standard input, changed for
// one test and put back afterwards.
#ifndef TESTING_ENVIRONMENT_H_
#define TESTING_ENVIRONMENT_H_

#include <string>
#include <vector>

#include "testing/files.h"

// Sets (value not null) or removes (value null) an environment variable of
// this process. On Windows an empty value removes the variable too. Returns
// true on success.
bool set_env(const char* name, const char* value);

// Environment variables set for one test: each set() remembers the old
// value, and the destructor puts them back, the last change first.
class scoped_env {
 public:
  scoped_env() = default;
  // Sets one variable at once (value null removes it).
  scoped_env(const char* name, const char* value) { set(name, value); }
  ~scoped_env();
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;

  // Sets (value not null) or removes (value null) the variable. Returns true
  // on success.
  bool set(const char* name, const char* value);
  // Remembers the variable as it is now, to be put back in the destructor
  // whatever changes it meanwhile.
  void keep(const char* name);

 private:
  struct saved {
    std::string name;
    bool was_set;
    std::string value;
  };
  std::vector<saved> saved_;
};

// Replaces the process environment array by entries (null-terminated) until
// the destructor restores the real one.
class scoped_environment_array {
 public:
  explicit scoped_environment_array(char** entries);
  ~scoped_environment_array();
  scoped_environment_array(const scoped_environment_array&) = delete;
  scoped_environment_array& operator=(const scoped_environment_array&) = delete;

 private:
  char** saved_;
};

// Makes a folder the current folder, and goes back to the old one in the
// destructor (a failure to go back fails the running test).
class scoped_current_folder {
 public:
  explicit scoped_current_folder(const std::string& folder);
  ~scoped_current_folder();
  scoped_current_folder(const scoped_current_folder&) = delete;
  scoped_current_folder& operator=(const scoped_current_folder&) = delete;

  bool entered() const { return entered_; }

 private:
  std::string old_;
  bool entered_ = false;
};

// The current folder, or "" when it cannot be found out.
std::string current_folder();

// Standard input read from a file with the given bytes (in the C library's
// default text mode, as the client reads it) until the destructor, which
// points it at the null device.
class scoped_stdin {
 public:
  explicit scoped_stdin(const std::string& bytes);
  ~scoped_stdin();
  scoped_stdin(const scoped_stdin&) = delete;
  scoped_stdin& operator=(const scoped_stdin&) = delete;

  bool ok() const { return ok_; }

 private:
  temp_folder dir_;
  bool ok_ = false;
};

#endif  // TESTING_ENVIRONMENT_H_
