// The surroundings in which the end-to-end tests run the real client: an
// install directory with its key file and log folder, the documents folder
// with tarvoconfig.prop, the settings key, and the way to start the program.
//
// Natively the client is $TARVO_E2E_CLIENT with a temporary HOME and a
// settings file named by TARVO_REGISTRY. With $TARVO_E2E_RUNNER set it is
// the Windows build run under Wine: the documents folder is the Wine user's,
// the settings key is the real registry of the prefix ($TARVO_WINEPREFIX),
// and paths are handed over as Z:\... .
#ifndef TESTS_E2E_CLIENT_ENV_H_
#define TESTS_E2E_CLIENT_ENV_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/background_process_posix.h"
#include "testing/files.h"
#include "testing/process_runner_posix.h"

// One run of the client.
struct client_run {
  std::vector<std::string> args = {"cmd"};  // after the program name
  std::string program;             // empty: the suite's copy of the client
  std::vector<std::string> env;    // "NAME=value" added to the base
  std::vector<std::string> unset;  // names removed from the base
  std::string stdin_bytes;
  std::string cwd;  // empty: a directory of the suite
  terminal_mode terminal = terminal_mode::none;
  bool raw_terminal = false;
  std::vector<terminal_step> steps;
  int timeout_ms = 30000;
  int (*child_setup)(void*) = nullptr;
  void* child_setup_arg = nullptr;
};

typedef std::vector<std::pair<std::string, std::string>> registry_values;

class client_env {
 public:
  // The one environment of the test program; set_up() must have succeeded.
  static client_env& get();

  // Makes the suite's directories, copies the client, sets the settings
  // key. Returns 1, or 0 with the reason in *why.
  int set_up(std::string* why);
  void tear_down();

  // Per test: empties the documents and log folders, writes the standard
  // key file, points the settings at the install directory again and
  // removes the port file. Returns 1, or 0 with the reason.
  int reset(std::string* why);

  bool under_wine() const { return !runner_.empty(); }

  // Unix paths. The install directory ends with '/'.
  const std::string& install_dir() const { return install_dir_; }
  std::string key_file() const {
    return install_dir_ + "data/CLISocketKey.dat";
  }
  std::string log_file() const { return install_dir_ + "log/tarvo.log"; }
  const std::string& documents() const { return documents_; }
  std::string port_file() const { return documents_ + "/tarvoconfig.prop"; }
  std::string credentials_file() const {
    return documents_ + "/CLICredentials.prop";
  }
  // A fresh scratch directory of the suite's own, such as a working folder.
  std::string scratch(const std::string& name) const;
  const std::string& client() const { return client_; }
  // The 8 bytes reset() writes into the key file.
  const std::string& key() const { return key_; }

  // A path as the client sees it: unchanged natively, Z:\... under Wine.
  std::string client_path(const std::string& unix_path) const;
  // A program file name: with ".exe" appended under Wine.
  std::string program_name(const std::string& base) const;

  // Writes tarvoconfig.prop with "port=<port>" or with the exact text.
  int write_port(int port) const;
  int write_port_text(const std::string& text) const;
  int write_key(const std::string& bytes) const;

  // Replaces the values of the settings key (install directory values Root
  // and INSTALLLOCATION, given as client paths). set_registry_missing()
  // removes the key itself. Under Wine each runs reg.exe.
  int set_registry(const registry_values& values, std::string* why);
  int set_registry_missing(std::string* why);
  // The standard values: Root = the install directory.
  int set_registry_default(std::string* why);

  // Runs the client (through the runner under Wine).
  process_result run(const client_run& run) const;
  // The environment every run starts from.
  std::vector<std::string> base_env() const;

  // Under Wine: runs a Windows program of the prefix (reg.exe, ...).
  process_result run_wine(const std::vector<std::string>& args) const;
  const std::string& wine_prefix() const { return wine_prefix_; }

 private:
  int run_reg(const std::vector<std::string>& args, std::string* why);

  temp_folder suite_;
  std::string runner_;       // empty natively
  std::string wine_prefix_;  // under Wine
  std::string install_dir_;
  std::string documents_;
  std::string home_;
  std::string registry_file_;  // native settings file
  std::string client_;
  std::string key_;
  mutable int scratch_count_ = 0;
  // The settings key may differ from the standard values (each reg.exe run
  // costs a Wine start, so reset() only restores a changed key).
  bool registry_changed_ = true;
  // Under Wine: a console program kept running for the whole suite.
  std::unique_ptr<background_process> keep_alive_;
};

#endif  // TESTS_E2E_CLIENT_ENV_H_
