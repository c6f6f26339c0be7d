// The check of the "-user" / "-pw" option pairs in front of the command.
#ifndef CLI_COM_VALIDATE_OPTIONS_H_
#define CLI_COM_VALIDATE_OPTIONS_H_

// True when the words (count may be 0) are at most two option pairs, "-user"
// before "-pw", each with a value that does not begin with '-', and a command
// word after them; only the first four words are examined. Writes one debug
// line under "validateoptions" for its verdict. Only reads the words.
bool validateoptions(char* const* words, int count);

#endif  // CLI_COM_VALIDATE_OPTIONS_H_
