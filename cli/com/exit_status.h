// The exit statuses that tarvo gives itself. Any other status is the one the
// management server sent with its end command.
#ifndef CLI_COM_EXIT_STATUS_H_
#define CLI_COM_EXIT_STATUS_H_

constexpr int TARVO_EXIT_OK = 0;
// Usage message: a malformed command line or empty stored credentials.
constexpr int TARVO_EXIT_USAGE = 1;
// The server sent a command code outside the command table.
constexpr int TARVO_EXIT_UNKNOWN_COMMAND = 2;
// The key file cannot be opened or is shorter than 8 bytes.
constexpr int TARVO_EXIT_KEY_FILE = 3;
// Standard input too large for an upload, or an upload file that cannot be
// positioned back at its start.
constexpr int TARVO_EXIT_INPUT = 10;
// Socket, memory or current-directory failure.
constexpr int TARVO_EXIT_SYSTEM = 125;

#endif  // CLI_COM_EXIT_STATUS_H_
