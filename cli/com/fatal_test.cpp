#include "cli/com/fatal.h"

#include <gtest/gtest.h>

#include "cli/com/exit_status.h"

namespace {

// Out of memory in the common libraries ends tarvo like its own failed
// allocations: "malloc: " and the system's text, status 125.
TEST(FatalDeathTest, OutOfMemoryIsTheClientsOwnMallocFailure) {
  EXPECT_EXIT(fatal_out_of_memory("Properties"),
              ::testing::ExitedWithCode(TARVO_EXIT_SYSTEM), "^malloc: ");
}

}  // namespace
