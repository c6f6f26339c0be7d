// What the string classes and the properties table do when memory runs out.
// Most of their calls have no result that could report it (constructors,
// Str::assign, the table's insertions and loads), and they never go on with
// a null pointer, so they end the process through this one exit, which a
// program may choose once at start.
#ifndef COMMON_PROPS_OUT_OF_MEMORY_H_
#define COMMON_PROPS_OUT_OF_MEMORY_H_

// The program's exit for a failed allocation. what names the part that
// failed ("Properties", "Str"). It must not return.
using out_of_memory_exit = void (*)(const char* what);

// Sets the exit for the whole process; null brings back the default, which
// prints "<what>: out of memory" and a line feed on standard error and calls
// abort(). Set it before any other call of these libraries.
void set_out_of_memory_exit(out_of_memory_exit exit_function);

// Ends the process through the exit set (should that exit return after all,
// abort() follows). For the libraries themselves: an allocation that failed,
// or a size too large to allocate.
[[noreturn]] void out_of_memory(const char* what);

#endif  // COMMON_PROPS_OUT_OF_MEMORY_H_
