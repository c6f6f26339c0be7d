#include "tests/e2e/client_env.h"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/wine_start.h"

namespace {

constexpr char REGISTRY_KEY[] =
    "HKLM\\SOFTWARE\\Ostrel\\Velmar\\CurrentVersion";

// A key with even parity in every byte: the client must fix the parity
// bits without touching the 56 key bits.
const char STANDARD_KEY[] = "\x10\x32\x54\x76\x98\xBA\xDC\xFE";

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = getenv(name);
  return v && *v ? v : fallback;
}

std::string base_name_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name Wine gives the user's profile folder: the Unix account's.
std::string unix_user_name() {
  const char* user = getenv("USER");
  if (user && *user) return user;
  passwd* pw = getpwuid(geteuid());
  return pw ? pw->pw_name : "root";
}

}  // namespace

client_env& client_env::get() {
  static client_env env;
  return env;
}

int client_env::set_up(std::string* why) {
  const char* client = getenv("TARVO_E2E_CLIENT");
  if (!client || !*client) {
    *why =
        "TARVO_E2E_CLIENT is not set: it must name the client binary "
        "(tarvo or tarvo.exe) to test";
    return 0;
  }
  if (access(client, R_OK) != 0) {
    *why = std::string("the client binary ") + client + " does not exist";
    return 0;
  }
  runner_ = env_or("TARVO_E2E_RUNNER", "");
  if (suite_.path().empty()) {
    *why = "cannot make a temporary directory";
    return 0;
  }
  // Readable for every account: one test runs the client as another user.
  chmod(suite_.path().c_str(), 0755);

  install_dir_ = suite_.file("install/");
  // A copy of its own, so that no message catalog or code page table from
  // the build tree lies beside the executable: messages print as their keys.
  client_ = suite_.file("bin/" + base_name_of(client));
  if (!make_dirs(install_dir_ + "data") || !make_dirs(suite_.file("bin")) ||
      !copy_file(client, client_)) {
    *why = "cannot lay out the suite directory " + suite_.path();
    return 0;
  }

  if (under_wine()) {
    wine_prefix_ = env_or("TARVO_WINEPREFIX", "");
    if (wine_prefix_.empty()) {
      *why = "TARVO_E2E_RUNNER is set but TARVO_WINEPREFIX is not";
      return 0;
    }
    // Setting the key first also makes the runner create the prefix.
    if (!set_registry_default(why)) return 0;
    documents_ =
        wine_prefix_ + "/drive_c/users/" + unix_user_name() + "/Documents";
    // The first program with a console in a Wine prefix starts Wine's
    // desktop process, which stalls for about ten seconds; the desktop stays
    // up only while some program of the prefix runs. A command interpreter
    // on a terminal of its own, kept until the suite ends, takes that stall
    // early and in the background and keeps later console runs quick.
    keep_alive_.reset(new background_process({runner_, "cmd.exe"}, base_env(),
                                             suite_.path(), true));
  } else {
    home_ = suite_.file("home");
    documents_ = home_ + "/Documents";
    registry_file_ = suite_.file("registry");
    if (!set_registry_default(why)) return 0;
  }
  if (!make_dirs(documents_)) {
    *why = "cannot make the documents folder " + documents_;
    return 0;
  }
  key_.assign(STANDARD_KEY, 8);
  return 1;
}

void client_env::tear_down() {
  keep_alive_.reset();
  if (documents_.empty()) return;
  remove_tree(port_file());
  remove_tree(credentials_file());
  if (under_wine()) {
    std::string ignored;
    run_reg({"delete", REGISTRY_KEY, "/f"}, &ignored);
  }
}

int client_env::reset(std::string* why) {
  remove_tree(port_file());
  remove_tree(credentials_file());
  remove_tree(install_dir_ + "log");
  if (!make_dirs(install_dir_ + "log") || !write_key(key_)) {
    *why = "cannot reset the install directory";
    return 0;
  }
  return set_registry_default(why);
}

std::string client_env::scratch(const std::string& name) const {
  std::string dir =
      suite_.file("scratch/" + std::to_string(++scratch_count_) + "-" + name);
  remove_tree(dir);
  // A directory that cannot be made shows as a failure of the first file
  // written into it.
  if (make_dirs(dir)) chmod(dir.c_str(), 0755);
  return dir;
}

std::string client_env::client_path(const std::string& unix_path) const {
  if (!under_wine()) return unix_path;
  std::string path = "Z:" + unix_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string client_env::program_name(const std::string& base) const {
  return under_wine() ? base + ".exe" : base;
}

int client_env::write_port(int port) const {
  return write_port_text("port=" + std::to_string(port) + "\n");
}

int client_env::write_port_text(const std::string& text) const {
  return write_file(port_file(), text);
}

int client_env::write_key(const std::string& bytes) const {
  remove_tree(key_file());
  return write_file(key_file(), bytes);
}

int client_env::run_reg(const std::vector<std::string>& args,
                        std::string* why) {
  std::vector<std::string> argv = {"reg.exe"};
  argv.insert(argv.end(), args.begin(), args.end());
  process_result r = run_wine(argv);
  if (!r.exited || r.exit_status != 0) {
    *why = "reg.exe failed: " + r.describe();
    return 0;
  }
  return 1;
}

int client_env::set_registry(const registry_values& values, std::string* why) {
  registry_changed_ = true;
  if (!under_wine()) {
    std::string text;
    for (const auto& v : values) text += v.first + "=" + v.second + "\n";
    if (!write_file(registry_file_, text)) {
      *why = "cannot write " + registry_file_;
      return 0;
    }
    return 1;
  }
  std::string ignored;
  run_reg({"delete", REGISTRY_KEY, "/f"}, &ignored);  // may not exist
  if (values.empty()) return run_reg({"add", REGISTRY_KEY, "/f"}, why);
  for (const auto& v : values) {
    if (!run_reg({"add", REGISTRY_KEY, "/v", v.first, "/d", v.second, "/f"},
                 why)) {
      return 0;
    }
  }
  return 1;
}

int client_env::set_registry_missing(std::string* why) {
  registry_changed_ = true;
  if (!under_wine()) {
    remove_tree(registry_file_);
    return 1;
  }
  std::string ignored;
  run_reg({"delete", REGISTRY_KEY, "/f"}, &ignored);
  (void)why;
  return 1;
}

int client_env::set_registry_default(std::string* why) {
  if (!registry_changed_) return 1;
  // The Windows value ends in a backslash as an installation writes it.
  if (!set_registry({{"Root", client_path(install_dir_)}}, why)) return 0;
  registry_changed_ = false;
  return 1;
}

std::vector<std::string> client_env::base_env() const {
  if (!under_wine()) {
    std::vector<std::string> env = {
        "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + home_,
        "TARVO_REGISTRY=" + registry_file_, "LANG=C"};
    // A sanitizer build's client follows the settings the tests run with.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      const char* v = getenv(name);
      if (v) env.push_back(std::string(name) + "=" + v);
    }
    return env;
  }
  std::vector<std::string> env = {
      "PATH=" + env_or("PATH", "/usr/local/bin:/usr/bin:/bin"),
      "HOME=" + env_or("HOME", "/root"), "TARVO_WINEPREFIX=" + wine_prefix_,
      "LANG=C"};
  for (const char* name : {"USER", "TARVO_WINE"}) {
    const char* v = getenv(name);
    if (v) env.push_back(std::string(name) + "=" + v);
  }
  return env;
}

process_result client_env::run(const client_run& run) const {
  process_launch launch;
  std::string program = run.program.empty() ? client_ : run.program;
  if (under_wine()) launch.argv.push_back(runner_);
  launch.argv.push_back(program);
  launch.argv.insert(launch.argv.end(), run.args.begin(), run.args.end());

  std::vector<std::string> env = base_env();
  auto drop = [&env](const std::string& name) {
    for (size_t i = 0; i < env.size();) {
      if (env[i].compare(0, name.size() + 1, name + "=") == 0) {
        env.erase(env.begin() + (long)i);
      } else {
        ++i;
      }
    }
  };
  for (const std::string& name : run.unset) drop(name);
  for (const std::string& entry : run.env) {
    drop(entry.substr(0, entry.find('=')));
    env.push_back(entry);
  }
  launch.env = env;
  launch.cwd = run.cwd.empty() ? suite_.path() : run.cwd;
  launch.stdin_bytes = run.stdin_bytes;
  launch.terminal = run.terminal;
  launch.raw_terminal = run.raw_terminal;
  launch.steps = run.steps;
  launch.timeout_ms = run.timeout_ms;
  launch.child_setup = run.child_setup;
  launch.child_setup_arg = run.child_setup_arg;
  return under_wine() ? run_under_wine(launch) : run_process(launch);
}

process_result client_env::run_wine(
    const std::vector<std::string>& args) const {
  process_launch launch;
  launch.argv.push_back(runner_);
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env = base_env();
  launch.cwd = suite_.path();
  launch.timeout_ms = 60000;  // the first call may set the prefix up
  return run_under_wine(launch);
}
