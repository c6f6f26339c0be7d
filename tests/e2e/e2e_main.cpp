// The end-to-end test program: sets the client environment up once, then
// runs every test against the real client binary named by TARVO_E2E_CLIENT.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/client_env.h"

namespace {

class client_environment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string why;
    // A failure here fails every test with the reason, instead of passing.
    ASSERT_TRUE(client_env::get().set_up(&why)) << why;
  }
  void TearDown() override { client_env::get().tear_down(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new client_environment);
  return RUN_ALL_TESTS();
}
