/*
 * Recognises a run that Wine's loader ended before the program started, and reruns it.
 * wine_failed_to_start judges one process_result; run_under_wine calls run_process and repeats it
 * while that judgement holds, up to ATTEMPTS runs in all.
 */
#include "tests/e2e/wine_start.h"

#include <stdio.h>

#include <string>

namespace {

// The loader's message (channel err:virtual) when the page of the shared
// user data is taken.
const char SHARED_DATA_MESSAGE[] = "wine: failed to map the shared user data";

constexpr int ATTEMPTS = 3;

// True for empty text and when every non-empty line holds the loader message; blank lines, such as
// the one after a final newline, are skipped.
bool only_the_loader_message(const std::string& text) {
  if (text.empty()) return true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (!line.empty() && line.find(SHARED_DATA_MESSAGE) == std::string::npos)
      return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool wine_failed_to_start(const process_result& result) {
  const bool named =
      result.err.find(SHARED_DATA_MESSAGE) != std::string::npos ||
      result.terminal.find(SHARED_DATA_MESSAGE) != std::string::npos;
  // A run that wrote to standard output, printed anything else, or ended other than with status 1
  // is a real result and is never retried.
  return result.exited && result.exit_status == 1 && result.out.empty() &&
         named && only_the_loader_message(result.err) &&
         only_the_loader_message(result.terminal);
}

process_result run_under_wine(const process_launch& launch) {
  process_result result = run_process(launch);
  // attempt numbers the run about to start, so with ATTEMPTS 3 there are at most two reruns.
  for (int attempt = 2; attempt <= ATTEMPTS && wine_failed_to_start(result);
       ++attempt) {
    fprintf(stderr,
            "[wine] %s did not start (Wine could not map the shared user "
            "data): attempt %d of %d\n",
            launch.argv.size() > 1 ? launch.argv[1].c_str() : "a program",
            attempt, ATTEMPTS);
    result = run_process(launch);
  }
  return result;
}
