// Which platform a test runs on, and what it may change about its own
// process beyond the environment: the account it runs as, its address
// space, its terminal. Most of it exists on
// POSIX only; the Windows build says so in its return values, so that a test
// reads the same on both.
#ifndef TESTING_PROCESS_H_
#define TESTING_PROCESS_H_

#include <stddef.h>

#include <string>

// True in the Windows build, for the few tests whose subject exists on one
// platform only.
#ifdef _WIN32
constexpr bool TEST_ON_WINDOWS = true;
#else
constexpr bool TEST_ON_WINDOWS = false;
#endif

// POSIX: holds this process's address space to what it has now and bytes
// more (RLIMIT_AS). Returns true when the limit is set. Windows has no such
// limit: nothing is done and the result is true.
bool limit_address_space_growth(size_t bytes);

// POSIX: starts a session of its own, which leaves the controlling
// terminal. Returns true on success; false on Windows.
bool leave_controlling_terminal();

// POSIX: true when the process runs as root (effective user 0), where
// permission bits do not stop it. False on Windows.
bool running_as_root();

// POSIX: true when the account "nobody" exists. False on Windows.
bool nobody_exists();

// POSIX: makes the process run as the account "nobody" (group, then user).
// Returns true on success; false when there is no such account, the switch
// fails, or on Windows.
bool become_nobody();

// The effective user's name from the password database, as the system
// itself gives it (an oracle apart from the code under test). "" when it
// cannot be found, and on Windows.
std::string account_name();

// The host name up to its first dot, as the system gives it. "" when it
// cannot be found, and on Windows.
std::string short_host_name();

// True when the process may enter the folder (search permission).
bool can_enter(const std::string& folder);

#endif  // TESTING_PROCESS_H_
