// The contract of the platform layer, run against whichever implementation
// the build linked: natively and under Wine.
#include "common/platform/platform.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ExecutablePath, NamesThisTestProgram) {
  char path[4096];
  ASSERT_EQ(plat_executable_path(path, sizeof path), 1);
  std::string p = path;
  size_t sep = p.find_last_of("/\\");
  ASSERT_NE(sep, std::string::npos) << p;
  EXPECT_EQ(p.compare(sep + 1, strlen("platform_test"), "platform_test"), 0)
      << p;
}

TEST(ExecutablePath, RefusesABufferTooSmall) {
  char path[4096];
  ASSERT_EQ(plat_executable_path(path, sizeof path), 1);
  size_t len = strlen(path);
  char exact[4096];
  EXPECT_EQ(plat_executable_path(exact, len + 1), 1);
  EXPECT_STREQ(exact, path);
  char cut[4096];
  memset(cut, 'x', sizeof cut);
  EXPECT_EQ(plat_executable_path(cut, len), 0);
  EXPECT_STREQ(cut, "");
  EXPECT_EQ(plat_executable_path(cut, 0), 0);
}

}  // namespace
