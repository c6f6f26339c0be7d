#include "tests/e2e/wine_start.h"

#include <stdio.h>

#include <string>

namespace {

// The loader's message (channel err:virtual) when the page of the shared
// user data is taken.
const char kSharedDataMessage[] = "wine: failed to map the shared user data";

constexpr int kAttempts = 3;

bool only_the_loader_message(const std::string& text) {
  if (text.empty()) return true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (!line.empty() && line.find(kSharedDataMessage) == std::string::npos)
      return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool wine_failed_to_start(const process_result& result) {
  const bool named =
      result.err.find(kSharedDataMessage) != std::string::npos ||
      result.terminal.find(kSharedDataMessage) != std::string::npos;
  return result.exited && result.exit_status == 1 && result.out.empty() &&
         named && only_the_loader_message(result.err) &&
         only_the_loader_message(result.terminal);
}

process_result run_under_wine(const process_launch& launch) {
  process_result result = run_process(launch);
  for (int attempt = 2; attempt <= kAttempts && wine_failed_to_start(result);
       ++attempt) {
    fprintf(stderr,
            "[wine] %s did not start (Wine could not map the shared user "
            "data): attempt %d of %d\n",
            launch.argv.size() > 1 ? launch.argv[1].c_str() : "a program",
            attempt, kAttempts);
    result = run_process(launch);
  }
  return result;
}
