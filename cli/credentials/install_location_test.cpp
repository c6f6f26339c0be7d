#include "cli/credentials/install_location.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "common/platform/platform.h"
#include "testing/debug_log_capture.h"
#include "testing/documents.h"
#include "testing/environment.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/settings.h"


namespace {

const bool WINDOWS = plat_path_separator == '\\';

// Paths in the tables write '|' for the platform's separator.
std::string sep(std::string text) {
  for (char& c : text) {
    if (c == '|') c = plat_path_separator;
  }
  return text;
}

std::string take(char* text) {
  std::string s = text ? text : "(null)";
  free(text);
  return s;
}

const std::string VENDOR_DIR =
    WINDOWS ? "\\Program Files\\Ostrel" : "/opt/ostrel";
const std::string VELMAR_DIR =
    WINDOWS ? "\\Program Files\\Ostrel\\Velmar\\" : "/opt/ostrel/velmar/";
const std::string ZINTU_DIR =
    WINDOWS ? "\\Program Files\\Ostrel\\zintu\\" : "/opt/ostrel/zintu/";

// ---------------------------------------------------------------------------
// The settings key, the documents folder and the default installations,
// each taken over by one test and given back afterwards. On POSIX they are a
// temporary settings file (TARVO_REGISTRY), a temporary HOME and
// /opt/ostrel; under Wine the prefix's registry, the prefix's Documents
// folder and drive C: of the prefix.

// The settings key: a store of this process only (testing/settings.h).
class SettingsKey {
 public:
  // "" when the key is ours for the test, else why it is not.
  std::string Open() { return settings_.ready() ? "" : settings_.reason(); }
  // Lays down the key (or removes it); a null value is left out.
  bool Set(bool key_present, const char* root, const char* install_location) {
    if (!settings_.remove_key()) return false;
    if (!key_present) return true;
    if (!settings_.make_key()) return false;
    if (root && !settings_.set("Root", root)) return false;
    if (install_location && !settings_.set("INSTALLLOCATION", install_location))
      return false;
    return true;
  }

 private:
  scoped_settings settings_;
};

class DocumentsConfig {
 public:
  std::string Open() {
    const std::string why_not = documents_.open();
    if (!why_not.empty()) return why_not;
    if (!make_dirs(documents_.folder()))
      return "cannot make " + documents_.folder();
    path_ = documents_.file("tarvoconfig.prop");
    documents_.keep(path_);
    return "";
  }
  const std::string& path() const { return path_; }

 private:
  scoped_documents documents_;
  std::string path_;
};

class DefaultInstalls {
 public:
  std::string Open() {
    if (!WINDOWS && !running_as_root())
      return "the default installations need root";
    // Making the vendor folder claims it: a run that finds it made already
    // (an installation, or another run) leaves it alone.
    const std::string vendor = root() + VENDOR_DIR;
    std::error_code ec;
    if (!std::filesystem::create_directory(vendor, ec))
      return vendor + " exists already or cannot be made";
    claimed_ = true;
    // On Windows the defaults have no drive letter: they are resolved on
    // the current drive, so the test moves to drive C: of the prefix, which
    // it controls.
    if (WINDOWS) {
      cwd_.reset(new scoped_current_folder("C:\\"));
      if (!cwd_->entered()) return "drive C: not available";
    }
    return "";
  }
  std::string root() const { return WINDOWS ? "C:" : ""; }
  ~DefaultInstalls() {
    std::error_code ec;
    if (claimed_) std::filesystem::remove_all(root() + VENDOR_DIR, ec);
  }

 private:
  bool claimed_ = false;
  std::unique_ptr<scoped_current_folder> cwd_;
};

// ---------------------------------------------------------------------------
// Install directory, data folder and key file from the settings key.

struct RegistryCase {
  std::string root;  // "-" leaves the value out
  std::string install_location;
  std::string install_dir;
  std::string data_folder;
  std::string key_file;
};

const char* value_or_null(const std::string& v) {
  return v == "-" ? nullptr : v.c_str();
}

TEST(InstallLocation, FromTheSettingsKey) {
  SettingsKey key;
  std::string why = key.Open();
  if (!why.empty()) GTEST_SKIP() << why;

  const std::string mgmt = sep("D:|Apps|Mgmt|");
  const std::string other = sep("E:|Other|");
  // 250 characters leave exactly room for "data" + separator in the 255;
  // 251 do not, and count as not read for the data folder only.
  const std::string fits = sep("D:|") + std::string(246, 'a') + sep("|");
  const std::string one_over = sep("D:|") + std::string(247, 'a') + sep("|");
  // Too long for the settings read itself.
  const std::string too_long = sep("D:|") + std::string(300, 'a') + sep("|");
  const std::string velmar_data = VELMAR_DIR + sep("data|");
  const std::string default_key =
      WINDOWS ? "/Program Files/Ostrel/Velmar/data/CLISocketKey.dat"
              : "/opt/ostrel/velmar/data/CLISocketKey.dat";
  auto slashes = [](std::string s) {
    for (char& c : s) {
      if (c == '\\') c = '/';
    }
    return s;
  };

  const RegistryCase cases[] = {
      {mgmt, "-", mgmt, mgmt + sep("data|"),
       "D:/Apps/Mgmt/data/CLISocketKey.dat"},
      // Nothing is inserted before "data".
      {sep("D:|Apps|Mgmt"), "-", sep("D:|Apps|Mgmt"), sep("D:|Apps|Mgmtdata|"),
       "D:/Apps/Mgmtdata/CLISocketKey.dat"},
      {"-", other, other, other + sep("data|"),
       "E:/Other/data/CLISocketKey.dat"},
      {mgmt, other, mgmt, mgmt + sep("data|"),
       "D:/Apps/Mgmt/data/CLISocketKey.dat"},
      {"-", "-", VELMAR_DIR, velmar_data, default_key},
      {fits, "-", fits, fits + sep("data|"),
       slashes(fits) + "data/CLISocketKey.dat"},
      {one_over, "-", one_over, velmar_data, default_key},
      {one_over, other, one_over, other + sep("data|"),
       "E:/Other/data/CLISocketKey.dat"},
      {too_long, other, other, other + sep("data|"),
       "E:/Other/data/CLISocketKey.dat"},
      {too_long, "-", VELMAR_DIR, velmar_data, default_key},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const RegistryCase& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i) +
                 ": Root=" + c.root.substr(0, 40) +
                 " INSTALLLOCATION=" + c.install_location);
    ASSERT_TRUE(key.Set(true, value_or_null(c.root),
                        value_or_null(c.install_location)));
    EXPECT_EQ(take(getInstallDir()), c.install_dir);
    EXPECT_EQ(take(getDataFolder()), c.data_folder);
    EXPECT_EQ(take(getKeyFilePath()), c.key_file);
  }
}

// ---------------------------------------------------------------------------
// The default installations and their version.srv markers.

struct MarkerCase {
  bool key_present;  // the settings key exists, without values
  bool velmar_marker;
  bool zintu_marker;
  bool zintu_chosen;
};

TEST(InstallLocation, DefaultInstallationByMarker) {
  SettingsKey key;
  std::string why = key.Open();
  if (!why.empty()) GTEST_SKIP() << why;
  DefaultInstalls installs;
  why = installs.Open();
  if (!why.empty()) GTEST_SKIP() << why;

  const MarkerCase cases[] = {
      {false, false, false, false},
      {false, true, true, false},
      {false, true, false, false},
      {false, false, true, true},
      // A key without values means the defaults, whatever markers exist.
      {true, false, true, false},
  };
  const std::string velmar = installs.root() + VELMAR_DIR;
  const std::string zintu = installs.root() + ZINTU_DIR;
  std::error_code ec;
  ASSERT_TRUE(std::filesystem::create_directories(velmar, ec)) << ec.message();
  ASSERT_TRUE(std::filesystem::create_directories(zintu, ec)) << ec.message();
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const MarkerCase& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    ASSERT_TRUE(key.Set(c.key_present, nullptr, nullptr));
    remove((velmar + "version.srv").c_str());
    remove((zintu + "version.srv").c_str());
    if (c.velmar_marker) {
      ASSERT_TRUE(write_file(velmar + "version.srv", ""));
    }
    if (c.zintu_marker) {
      ASSERT_TRUE(write_file(zintu + "version.srv", "x"));
    }

    const std::string chosen = c.zintu_chosen ? ZINTU_DIR : VELMAR_DIR;
    EXPECT_EQ(take(getDataFolder()), chosen + sep("data|"));
    // The install directory (and the log below it) never follows a marker.
    EXPECT_EQ(take(getInstallDir()), VELMAR_DIR);
    std::string key_file = chosen + sep("data|") + "CLISocketKey.dat";
    for (char& ch : key_file) {
      if (ch == '\\') ch = '/';
    }
    EXPECT_EQ(take(getKeyFilePath()), key_file);
  }
}

// ---------------------------------------------------------------------------
// tarvoconfig.prop and the port.

TEST(ConfigFile, InTheDocumentsFolder) {
  DocumentsConfig config;
  std::string why = config.Open();
  if (!why.empty()) GTEST_SKIP() << why;
  captured_debug_log log;
  ASSERT_TRUE(log.ok());
  char buf[CONFIG_PATH_BYTES];
  ASSERT_EQ(gettarvoconfigFile(buf), 1);
  EXPECT_EQ(std::string(buf), config.path());
  // One separator between folder and name.
  const std::string tail = sep("|tarvoconfig.prop");
  const std::string path = buf;
  ASSERT_GT(path.size(), tail.size());
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
  EXPECT_NE(path[path.size() - tail.size() - 1], plat_path_separator);
  EXPECT_NE(log.text().find("Path of tarvoconfig.prop is " + path +
                            " ::method=gettarvoconfigFile"),
            std::string::npos)
      << log.text();
}

TEST(ConfigFile, PathMustFitItsBuffer) {
  if (TEST_ON_WINDOWS)
    GTEST_SKIP() << "the shell's documents folder is at most MAX_PATH";
  temp_folder home;
  ASSERT_TRUE(home.ok());
  const std::string base = home.path();
  // Documents folders of 494 and 495 characters: "/tarvoconfig.prop" and
  // the terminator make 512 and 513 bytes.
  for (size_t doc_len : {494u, 495u}) {
    SCOPED_TRACE("documents folder of " + std::to_string(doc_len));
    const size_t home_len = doc_len - strlen("/Documents");
    ASSERT_LT(base.size() + 2, home_len);
    size_t rest = home_len - base.size() - 2;  // two more separators
    std::string dir = base + "/" + std::string(rest / 2, 'a') + "/" +
                      std::string(rest - rest / 2, 'b');
    ASSERT_EQ(dir.size(), home_len);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    ASSERT_FALSE(ec) << ec.message();
    scoped_env env("HOME", dir.c_str());
    char buf[CONFIG_PATH_BYTES];
    int found = gettarvoconfigFile(buf);
    if (doc_len == 494) {
      ASSERT_EQ(found, 1);
      EXPECT_EQ(std::string(buf), dir + "/Documents/tarvoconfig.prop");
    } else {
      EXPECT_EQ(found, 0);
    }
  }
}

struct PortCase {
  const char* label;
  std::string content;  // "<missing>" removes the file
  int port;
};

TEST(Port, FromTheConfigFile) {
  DocumentsConfig config;
  std::string why = config.Open();
  if (!why.empty()) GTEST_SKIP() << why;
  const PortCase cases[] = {
      {"trailing blanks, CR LF", "port=812   \r\n", 812},
      {"blank after =", "port= 812\n", 812},
      {"blank before =", "port = 812\n", -1},
      {"substring match", "serverport=9\n", 9},
      {"no comment syntax", "#port=7\n", 7},
      {"last match wins", "port=1\nport=2\n", 2},
      {"no digits", "port=abc\n", 0},
      {"nothing after =", "port=\n", -1},
      {"only unprintable after =", "port=\t\x7f\x80\xff\n", -1},
      {"digits then text", "port=  -12abc\n", -12},
      {"no final newline", "other=1\nport=2044", 2044},
      {"empty file", "", -1},
      {"missing file", "<missing>", -1},
      // Lines are read 253 characters at a time.
      {"key in the second part", std::string(260, 'x') + "port=4711\n", 4711},
      {"value ends the first part", std::string(247, 'x') + "port=5\n", 5},
      {"key split by the part boundary", std::string(250, 'x') + "port=5\n",
       -1},
      // Beyond the int range: saturated, not undefined.
      {"overflow", "port=99999999999999999999\n", INT_MAX},
      {"negative overflow", "port=-99999999999999999999\n", INT_MIN},
      // Cut to the 31 characters of the value buffer.
      {"long value", "port=" + std::string(40, '1') + "\n", INT_MAX},
      {"long value, number first", "port=2044" + std::string(30, ' ') + "x\n",
       2044},
  };
  for (const PortCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.content == "<missing>")
      remove(config.path().c_str());
    else
      ASSERT_TRUE(write_file(config.path(), c.content));
    EXPECT_EQ(getPort(), c.port);
  }
}

TEST(Port, DebugLinesWhenTheFileIsMissing) {
  DocumentsConfig config;
  std::string why = config.Open();
  if (!why.empty()) GTEST_SKIP() << why;
  remove(config.path().c_str());
  captured_debug_log log;
  ASSERT_TRUE(log.ok());
  EXPECT_EQ(getPort(), -1);
  const std::string text = log.text();
  const std::string& path = config.path();
  EXPECT_NE(text.find("Server port, path of tarvoconfig.prop is " + path +
                      " ::method=getPort"),
            std::string::npos)
      << text;
  const std::string failed =
      "Propfile - " + path + " - could not be loaded ::method=getPropertyValue";
  size_t at = text.find(failed);
  ASSERT_NE(at, std::string::npos) << text;
  // The next line: the C library's words for ENOENT, and its number.
  std::string next = text.substr(text.find('\n', at) + 1);
  next = next.substr(0, next.find('\n'));
  EXPECT_NE(next.find(" Reason: "), std::string::npos) << next;
  EXPECT_NE(next.find(" (errno 2) ::method=getPropertyValue"),
            std::string::npos)
      << next;
}

// ---------------------------------------------------------------------------
// The line scanner itself.

struct ScanCase {
  const char* label;
  const char* content;  // null: no such file
  std::string name;
  size_t cap;
  bool found;  // the file could be opened
  const char* value;
};

TEST(GetPropertyValue, ScansLines) {
  temp_folder dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("settings.prop");
  const std::string long_name(300, 'n');
  const ScanCase cases[] = {
      {"missing file", nullptr, "k", 16, false, "keep"},
      {"no match keeps the buffer", "other=1\n", "k", 16, true, "keep"},
      {"case-sensitive", "K=1\n", "k", 16, true, "keep"},
      {"leading blanks stay", "k=  v \t\r\n", "k", 16, true, "  v"},
      {"inner blanks stay", "k=a b\n", "k", 16, true, "a b"},
      {"exact fit", "k=abc\n", "k", 4, true, "abc"},
      {"cut to the buffer", "k=abcdef\n", "k", 4, true, "abc"},
      {"an empty last match wins", "k=1\nk=\n", "k", 16, true, ""},
      {"rest of the line after the first match", "k=a k=b\n", "k", 16, true,
       "a k=b"},
      {"no room at all", "k=1\n", "k", 0, true, "keep"},
      {"name longer than a line part", "x\n", long_name, 16, true, "keep"},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.content)
      ASSERT_TRUE(write_file(path, c.content));
    else
      remove(path.c_str());
    char value[16];
    snprintf(value, sizeof value, "keep");
    char* result = getPropertyValue(path.c_str(), c.name.c_str(), value, c.cap);
    EXPECT_EQ(result, c.found ? value : nullptr);
    EXPECT_STREQ(value, c.value);
  }
}

}  // namespace
