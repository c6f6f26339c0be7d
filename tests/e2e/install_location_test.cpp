// Where the client looks for its key file and writes its debug log: the
// settings values Root and INSTALLLOCATION (natively the file named by
// TARVO_REGISTRY, under Wine the registry of the prefix), else the default
// installations chosen by their version.srv markers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "testing/child_setup_posix.h"
#include "tests/e2e/e2e_fixture.h"

namespace {

class InstallLocation : public E2eTest {
 protected:
  void TearDown() override {
    std::string why;
    EXPECT_TRUE(env.set_registry_default(&why)) << why;
  }

  // Runs a command with tracing on and reports whether the opening request
  // came through (the key was found where it was put).
  session_result run_traced(const client_run& base) {
    client_run run = base;
    run.env.push_back("TARVO_DEBUG=1");
    return run_session(run, finish_with(0));
  }
};

struct location_case {
  const char* what;
  // Values as Unix paths below the case's folder; "" leaves a value out.
  const char* root;
  const char* install_location;
  const char* install_dir;  // where the key's data folder and the log go
};

TEST_F(InstallLocation, SettingsValues) {
  const std::string too_long = "/" + std::string(300, 'x') + "/";
  const location_case CASES[] = {
      {"Root with its final separator", "/inst/", "", "/inst/"},
      // Nothing is inserted: "data" and "log" run into the last name.
      {"Root without its final separator", "/inst", "", "/inst"},
      {"INSTALLLOCATION alone", "", "/other/", "/other/"},
      {"Root before INSTALLLOCATION", "/inst/", "/other/", "/inst/"},
      // A value of 256 bytes or more counts as not there.
      {"Root too long for its buffer", too_long.c_str(), "/other/", "/other/"},
  };
  for (const location_case& c : CASES) {
    SCOPED_TRACE(c.what);
    std::string dir = env.scratch("location");
    registry_values values;
    if (*c.root) values.push_back({"Root", env.client_path(dir + c.root)});
    if (*c.install_location) {
      values.push_back(
          {"INSTALLLOCATION", env.client_path(dir + c.install_location)});
    }
    std::string why;
    ASSERT_TRUE(env.set_registry(values, &why)) << why;
    // The key and the log folder only where the client must look.
    remove_tree(env.key_file());
    std::string install = dir + c.install_dir;
    ASSERT_TRUE(write_file(install + "data/CLISocketKey.dat", env.key()));
    ASSERT_TRUE(make_dirs(install + "log"));

    session_result s = run_traced(client_run());
    EXPECT_TRUE(s.opened) << s.error << "\n" << s.client.describe();
    EXPECT_EQ(s.client.exit_status, 0) << s.client.describe();
    EXPECT_TRUE(path_exists(install + "log/tarvo.log")) << install;
  }
}

// With the settings key present but without either value the defaults
// apply, whatever markers exist.
TEST_F(InstallLocation, KeyWithoutValuesGivesTheDefault) {
  std::string why;
  ASSERT_TRUE(env.set_registry({}, &why)) << why;
  process_result r = run_session(client_run(), finish_with(0)).client;
  // The default installation is not there on a test machine.
  EXPECT_EQ(r.exit_status, 3) << r.describe();
  EXPECT_EQ(r.err, shown("QAFNLS114\n")) << r.describe();
}

struct default_case {
  const char* what;
  bool velmar_marker;
  bool zintu_marker;
  const char* key_in;  // the installation whose data folder gets the key
  bool opens;
};

const default_case DEFAULT_CASES[] = {
    {"no marker: the first default", false, false, "velmar", true},
    {"first marker", true, false, "velmar", true},
    {"second marker only: its data folder", false, true, "zintu", true},
    {"second marker only, key in the first", false, true, "velmar", false},
    {"both markers: the first wins", true, true, "velmar", true},
    {"both markers, key only in the second", true, true, "zintu", false},
};

// Natively the default installations are /opt/ostrel/velmar/ and
// /opt/ostrel/zintu/; the client runs with a folder of the test bound over
// /opt in a mount namespace of its own.
TEST_F(InstallLocation, DefaultInstallations) {
  if (env.under_wine()) {
    GTEST_SKIP() << "under Wine see DefaultInstallationUnderWine";
  }
  std::string why;
  ASSERT_TRUE(env.set_registry_missing(&why)) << why;
  for (const default_case& c : DEFAULT_CASES) {
    SCOPED_TRACE(c.what);
    std::string opt = env.scratch("opt");
    std::string velmar = opt + "/ostrel/velmar/";
    std::string zintu = opt + "/ostrel/zintu/";
    ASSERT_TRUE(make_dirs(velmar + "log") && make_dirs(zintu + "log"));
    for (const auto& marker : {std::make_pair(c.velmar_marker, velmar),
                               std::make_pair(c.zintu_marker, zintu)}) {
      if (marker.first) {
        ASSERT_TRUE(write_file(marker.second + "version.srv", ""));
      }
    }
    ASSERT_TRUE(write_file(
        opt + "/ostrel/" + c.key_in + "/data/CLISocketKey.dat", env.key()));
    child_changes changes;
    changes.bind_source = opt;
    changes.bind_target = "/opt";
    client_run run;
    run.child_setup = apply_child_changes;
    run.child_setup_arg = &changes;
    session_result s = run_traced(run);
    if (!s.client.started) {
      GTEST_SKIP() << "no mount namespace for the client: " << s.client.failure;
    }
    EXPECT_EQ(s.opened, c.opens) << s.error << "\n" << s.client.describe();
    EXPECT_EQ(s.client.exit_status, c.opens ? 0 : 3) << s.client.describe();
    // The install directory, and with it the log, never follows the
    // markers.
    EXPECT_TRUE(path_exists(velmar + "log/tarvo.log"));
    EXPECT_FALSE(path_exists(zintu + "log/tarvo.log"));
  }
}

// Under Wine the default install directory "\Program Files\Ostrel\Velmar\"
// lies on the current drive: the test maps a drive letter of the prefix onto
// a folder of its own and runs the client there, and the log lands in it.
// The key file path, written with forward slashes, begins with "/", which
// Wine takes as a Unix path: the key is looked for in the Unix folder
// /Program Files/..., absent here, whatever lies on the drive (so the
// marker choice of the data folder cannot be observed under Wine).
TEST_F(InstallLocation, DefaultInstallationUnderWine) {
  if (!env.under_wine()) GTEST_SKIP() << "natively see DefaultInstallations";
  std::string drive = env.scratch("drive");
  std::string link = env.wine_prefix() + "/dosdevices/q:";
  if (path_exists(link)) GTEST_SKIP() << "drive Q: is taken in the prefix";
  if (path_exists("/Program Files")) {
    GTEST_SKIP() << "this machine has a Unix folder /Program Files";
  }
  ASSERT_EQ(symlink(drive.c_str(), link.c_str()), 0);
  std::string why;
  ASSERT_TRUE(env.set_registry_missing(&why)) << why;
  std::string velmar = drive + "/Program Files/Ostrel/Velmar/";
  ASSERT_TRUE(make_dirs(velmar + "log"));
  ASSERT_TRUE(write_file(velmar + "version.srv", ""));
  ASSERT_TRUE(write_file(velmar + "data/CLISocketKey.dat", env.key()));
  client_run run;
  run.cwd = drive;
  session_result s = run_traced(run);
  unlink(link.c_str());
  EXPECT_EQ(s.client.exit_status, 3) << s.client.describe();
  EXPECT_EQ(s.client.err, shown("QAFNLS114\n")) << s.client.describe();
  EXPECT_TRUE(path_exists(velmar + "log/tarvo.log"));
}

}  // namespace
