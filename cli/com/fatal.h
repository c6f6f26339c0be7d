// The two ways tarvo ends a run on a failure of its own. Both run the exit
// handlers (the debug log is closed). A caller that holds the server socket
// and must close it does so before calling.
#ifndef CLI_COM_FATAL_H_
#define CLI_COM_FATAL_H_

// Prints the message `key` on standard error (print_message) and exits with
// status.
[[noreturn]] void fatal_message(int status, const char* key);

// Prints the C library's error text for errno after `prefix` ("prefix: text",
// perror) and exits with status.
[[noreturn]] void fatal_system_error(int status, const char* prefix);

// The client's exit for the common libraries' out-of-memory
// (set_out_of_memory_exit, common/props/out_of_memory.h): ends the run like
// its own failed allocations, "malloc: " and the text of ENOMEM, status 125.
// what is not printed.
[[noreturn]] void fatal_out_of_memory(const char* what);

#ifdef TARVO_EXIT_SEAM
// Fuzz builds only (the conversation fuzz target compiles this file and the
// conversation with the definition, and with exceptions): both functions
// print as usual and then throw this instead of exiting, so that the
// harness gets control back with the status. No other build defines it.
struct tarvo_exit {
  int status;
};
#endif

#endif  // CLI_COM_FATAL_H_
