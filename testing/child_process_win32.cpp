// child_program over CreateProcessA.
#include "testing/child_process.h"

#include <windows.h>

namespace {

// One argument as the C runtime's command-line parser reads it back:
// quoted, with backslashes doubled where they precede a quote.
void append_quoted(const std::string& arg, std::string* line) {
  line->push_back('"');
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled and one more escapes the quote: a\"b becomes
      // "a\\\"b".
      line->append(2 * backslashes + 1, '\\');
    } else {
      // Backslashes not before a quote are taken literally, so they pass unchanged.
      line->append(backslashes, '\\');
    }
    backslashes = 0;
    line->push_back(c);
  }
  line->append(2 * backslashes, '\\');
  line->push_back('"');
}

}  // namespace

child_program::child_program(const std::string& program,
                             const std::vector<std::string>& args) {
  std::string line;
  append_quoted(program, &line);
  for (const std::string& arg : args) {
    line.push_back(' ');
    append_quoted(arg, &line);
  }
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info;
  ZeroMemory(&info, sizeof info);
  // The command line must be writable, hence &line[0]; TRUE lets handles be inherited, and the
  // null environment and directory mean the test's own.
  if (!CreateProcessA(program.c_str(), &line[0], NULL, NULL, TRUE, 0, NULL,
                      NULL, &startup, &info)) {
    return;
  }
  // Only the process handle is needed.
  CloseHandle(info.hThread);
  process_ = (intptr_t)info.hProcess;
  started_ = true;
}

child_program::~child_program() {
  if (!started_) return;
  if (!ended_) {
    // Exit code 1 for the killed child; the wait is limited so the destructor cannot hang.
    TerminateProcess((HANDLE)process_, 1);
    WaitForSingleObject((HANDLE)process_, CHILD_WAIT_MS);
  }
  CloseHandle((HANDLE)process_);
}

int child_program::wait(int timeout_ms, int* exit_status) {
  if (!started_) return 0;
  if (!ended_) {
    // A timeout or a failed wait returns 0 and leaves ended_ false, so a later call waits again.
    if (WaitForSingleObject((HANDLE)process_, (DWORD)timeout_ms) !=
        WAIT_OBJECT_0) {
      return 0;
    }
    DWORD code = 0;
    if (!GetExitCodeProcess((HANDLE)process_, &code)) return 0;
    ended_ = true;
    exit_status_ = (int)code;
  }
  *exit_status = exit_status_;
  return 1;
}
