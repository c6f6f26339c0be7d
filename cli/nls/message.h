// Localized messages of tarvo, printed by key.
#ifndef CLI_NLS_MESSAGE_H_
#define CLI_NLS_MESSAGE_H_

// Prints the text of the message `key` followed by a newline, on standard
// error when to_stderr is non-zero, else on standard output. When the text
// cannot be found, the key itself and a newline go to standard error. Never
// ends the program.
void print_message(const char* key, int to_stderr);

#endif  // CLI_NLS_MESSAGE_H_
