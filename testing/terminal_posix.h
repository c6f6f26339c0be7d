// Code run in a child process on a pseudo-terminal of its own, or with no
// terminal at all, for the tests of console input. POSIX only; every wait
// gives up after 10 seconds and kills the child.
#ifndef TESTING_TERMINAL_POSIX_H_
#define TESTING_TERMINAL_POSIX_H_

#include <functional>
#include <string>

struct terminal_run {
  bool finished = false;  // the child ended on its own in time
  std::string drawn;      // what the child wrote to its terminal
  std::string result;     // what the child's body returned
};

// Runs body in a child whose controlling terminal is a new pseudo-terminal.
// Once the child has switched echo off (it waits for a key), keys are typed
// all at once. Output processing is off on the child's terminal, so what it
// draws arrives byte for byte.
terminal_run run_on_terminal(const std::function<std::string()>& body,
                             const std::string& keys);

struct detached_run {
  bool finished = false;  // the child ended on its own in time
  int exit_status = -1;   // what body returned (-1: ended by a signal)
  std::string out;        // what the child wrote to standard output
};

// Runs body in a child in a session of its own, which has no controlling
// terminal, with standard output into a pipe; body's result is the child's
// exit status.
detached_run run_without_terminal(const std::function<int()>& body);

#endif  // TESTING_TERMINAL_POSIX_H_
