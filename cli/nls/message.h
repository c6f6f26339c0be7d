// Localized messages of tarvo, printed by key.
#ifndef CLI_NLS_MESSAGE_H_
#define CLI_NLS_MESSAGE_H_

class Str;

// The full path of the first file that exists of, in the executable's
// folder: <language_code>/<file_name>, <first two letters>/<file_name> (only
// for a code of four characters or more, such as "zh_CN"), <file_name>, and
// en/<file_name>. *path is empty when none exists.
void getnlsfile(const char* file_name, const char* language_code, Str* path);

// Prints the text of the message `key` from the catalog tarvo.properties of
// the user's language, followed by a newline, on standard error when
// to_stderr is non-zero, else on standard output, in the console's code
// page. When the text cannot be found or converted, the key itself and a
// newline go to standard error (and a debug line says why). Never ends the
// program.
void print_message(const char* key, int to_stderr);

#endif  // CLI_NLS_MESSAGE_H_
