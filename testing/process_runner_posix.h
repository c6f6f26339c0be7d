// Runs a program as a child process for a test: argument vector, whole
// environment, working directory, standard input as bytes or a
// pseudo-terminal, captured output, and a hard time limit after which the
// child's process group is killed. POSIX only.
#ifndef TESTING_PROCESS_RUNNER_POSIX_H_
#define TESTING_PROCESS_RUNNER_POSIX_H_

#include <string>
#include <vector>

// Which streams a pseudo-terminal takes. In every mode the child starts a
// session of its own, so without a terminal it has no controlling terminal
// at all (and cannot reach the terminal the tests were started from).
enum class terminal_mode {
  none,         // stdin, stdout, stderr are pipes
  controlling,  // the terminal is only the controlling terminal (/dev/tty)
  stdin_only,   // stdin is the terminal; stdout and stderr are pipes
  all_streams,  // stdin, stdout and stderr are the terminal
};

// One step of typing at the terminal: wait until `wait_for` has appeared
// in any output (searched from where the previous step's text matched in
// that stream; in the terminal's output with its escape sequences left
// out), and with wait_for_noecho until the terminal has echo and canonical
// input off; then type `keys` in one write.
struct terminal_step {
  std::string wait_for;
  bool wait_for_noecho = false;
  std::string keys;
};

struct process_launch {
  std::vector<std::string> argv;  // argv[0] is the path of the program
  std::vector<std::string> env;   // the whole environment, "NAME=value"
  std::string cwd;                // empty: the test's own
  std::string stdin_bytes;        // for a piped stdin; closed when written
  terminal_mode terminal = terminal_mode::none;
  // Starts the terminal in raw mode (no echo, no line editing, no CR to LF
  // translation), for a program that does its own terminal handling.
  bool raw_terminal = false;
  std::vector<terminal_step> steps;
  int timeout_ms = 30000;
  // Runs in the child before exec (for example to enter a namespace).
  // Returns 1 to go on; 0 ends the child with status 127.
  int (*child_setup)(void* arg) = nullptr;
  void* child_setup_arg = nullptr;
};

struct process_result {
  bool started = false;    // fork and exec succeeded
  bool timed_out = false;  // killed at the time limit
  bool exited = false;     // ended by exit (else by a signal)
  int exit_status = -1;    // 0-255 when exited
  int signal = 0;          // the signal when not exited
  std::string out;         // standard output (pipe)
  std::string err;         // standard error (pipe)
  std::string terminal;    // what the child wrote to the terminal
  std::string failure;     // what went wrong in the runner itself
  size_t steps_done = 0;   // terminal steps whose keys were typed

  // One paragraph for failure messages: status, streams, runner problems.
  std::string describe() const;
};

process_result run_process(const process_launch& launch);

// Runs the program whose path the environment variable `variable` names
// (the build tells the tests where its tools are) with the arguments, in an
// environment of LC_ALL=C only.
process_result run_named_tool(const char* variable,
                              const std::vector<std::string>& arguments);

// Shows control and non-ASCII bytes as \xNN, for messages.
std::string printable(const std::string& bytes);

// Terminal output without its escape sequences (CSI and OSC sequences and
// two-byte escapes), as a console that draws through them leaves it.
std::string without_terminal_escapes(const std::string& output);

#endif  // TESTING_PROCESS_RUNNER_POSIX_H_
