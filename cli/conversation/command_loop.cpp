#include "cli/conversation/command_loop.h"

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "cli/com/debug_log.h"
#include "cli/com/exit_status.h"
#include "cli/com/fatal.h"
#include "cli/conversation/owned_memory.h"
#include "cli/conversation/socket_io.h"
#include "cli/credentials/user_identity.h"
#include "cli/nls/message.h"
#include "common/byte_order/little_endian.h"
#include "common/platform/platform.h"

namespace {

// Server command codes and the codes of the client's replies.
enum : int {
  CMD_PRINT_STDOUT = 10,
  CMD_PRINT_STDERR = 11,
  CMD_READ_LINE = 12,
  CMD_READ_SECRET_LINE = 13,
  REPLY_LINE = 14,
  CMD_END = 20,
  CMD_GET_ENV_VAR = 30,
  REPLY_ENV_VAR = 31,
  CMD_GET_ENVIRONMENT = 32,
  REPLY_ENVIRONMENT = 33,
  CMD_GET_CWD = 35,
  REPLY_CWD = 36,
  CMD_GET_FILE = 40,
  REPLY_FILE = 41,
};

constexpr size_t LINE_BYTES = 4097;
constexpr int ECHOED_LINE_MAX = 4095;  // as a line read into 4096 bytes
constexpr int SECRET_LINE_MAX = 4096;
constexpr size_t CWD_BYTES = 260;
// Second try for a current directory longer than 259 bytes: the longest
// path either system hands out.
constexpr size_t CWD_LONG_BYTES = 32768;
constexpr size_t CHUNK_BYTES = 4096;
// Room for a whole line reply, an environment or a standard-input upload in
// few sends.
constexpr size_t REPLY_BUFFER_BYTES = 65536;
constexpr size_t STDIN_FIRST_BYTES = 16384;
constexpr size_t STDIN_LIMIT_BYTES = 8388608;  // 8 MiB

// Texts of commands 10 and 11 up to this size are received whole before a
// byte is written; a longer one is received and written on in pieces of
// this size. See print_text.
constexpr size_t TEXT_WHOLE_BYTES = 1048576;  // 1 MiB

// The longest name of command 30 or 40 taken from the server. No real name
// comes near it: Linux passes no environment entry longer than 128 KiB
// (MAX_ARG_STRLEN) and takes paths of at most 4096 bytes, Windows names and
// paths have at most 32767 characters (at most 2 bytes each in the ANSI code
// page). A longer one is a broken connection, not memory to reserve.
constexpr size_t NAME_LIMIT_BYTES = 131072;  // 128 KiB

// One reply on its way to the server, collected and sent in as few calls as
// possible. Sent field by field, a reply would stall: while one small
// segment is unacknowledged the next is held back (Nagle), and the server
// acknowledges late because it is only reading. The stream is the same.
struct reply_buffer {
  plat_socket s;
  size_t used;
  unsigned char bytes[REPLY_BUFFER_BYTES];

  reply_buffer(plat_socket socket, int code) : s(socket), used(0) {
    bytes[used++] = (unsigned char)code;
  }

  // Sends what is collected; the buffer is empty afterwards.
  void flush() {
    writesock(s, bytes, (int)used);
    used = 0;
  }

  // Takes any number of bytes; a full buffer goes out on the way.
  void add(const void* data, size_t count) {
    const unsigned char* at = (const unsigned char*)data;
    while (count > 0) {
      if (used == sizeof bytes) flush();
      size_t room = sizeof bytes - used;
      size_t piece = count < room ? count : room;
      memcpy(bytes + used, at, piece);
      used += piece;
      at += piece;
      count -= piece;
    }
  }

  // 4 bytes, little-endian whatever the host order.
  void add_u32(uint32_t value) {
    unsigned char le[4];
    store_le32(le, value);
    add(le, 4);
  }
};

[[noreturn]] void connection_broken(plat_socket s) {
  plat_close_socket(s);
  fatal_message(TARVO_EXIT_SYSTEM, "QAFNLS119");
}

// Allocates count bytes (count > 0) for what the server sends. A memory
// failure closes the socket first: "malloc", status 125.
malloc_ptr<char> allocate_received(plat_socket s, size_t count) {
  char* buf = (char*)malloc(count);
  if (!buf) {
    int error = errno;  // kept across the close for the error print
    plat_close_socket(s);
    errno = error;
    fatal_system_error(TARVO_EXIT_SYSTEM, "malloc");
  }
  return malloc_ptr<char>(buf);
}

// Receives the 4-byte length of what follows. The server's lengths are
// signed 32-bit counts: a negative one cannot come from a sound peer, so the
// exchange is treated as broken, never as a size to allocate.
size_t receive_length(plat_socket s) {
  int n = readsock_i32(s);
  if (n < 0) connection_broken(s);
  return (size_t)n;
}

// Receives the name of command 30 or 40: a length N, refused above
// NAME_LIMIT_BYTES as a broken connection, then N bytes, zero-terminated
// after them.
malloc_ptr<char> receive_name(plat_socket s) {
  size_t n = receive_length(s);
  if (n > NAME_LIMIT_BYTES) connection_broken(s);
  malloc_ptr<char> name = allocate_received(s, n + 1);
  readsock(s, name.get(), (int)n);
  name.get()[n] = '\0';
  return name;
}

// Measures and opens a named upload file. Returns 1 with the open file and
// its size, or 0 (debug lines say why) for the size-0 reply.
int open_upload(const char* name, FILE** file, uint32_t* size) {
  int64_t status_size = 0;
  if (!plat_regular_file(name, &status_size)) {
    debug_reason reason(PLAT_ERROR_SYSTEM);
    debug_trace("read_file", "Not a regular file");
    reason.trace("read_file");
    return 0;
  }
  // The size field and the end position are signed 32-bit: a file of 2 GiB
  // or more cannot be announced, so it is answered like an unreadable one.
  if (status_size > INT32_MAX) {
    debug_tracef("read_file", "File of 2 GiB or more not sent: %lld bytes",
                 (long long)status_size);
    return 0;
  }
  FILE* f = fopen(name, "rb");
  if (!f) {
    debug_reason reason(PLAT_ERROR_C_LIBRARY);
    debug_trace("read_file", "Could not open file");
    reason.trace("read_file");
    return 0;
  }
  // The contents go from the file's descriptor to the socket
  // (send_file_contents): a stream buffer would only read ahead of it.
  // Were setvbuf to fail, the fseek to the start before sending empties the
  // buffer, which serves as well.
  setvbuf(f, nullptr, _IONBF, 0);
  if (fseek(f, 0, SEEK_END) != 0) {
    plat_complete_locale();
    perror("fseek");
    fclose(f);
    return 0;
  }
  long end = ftell(f);
  if (end < 0) {
    plat_complete_locale();
    perror("fseek");
    fclose(f);
    return 0;
  }
  // Grown past the limit since its status was read: as above.
  if (end > INT32_MAX) {
    debug_tracef("read_file", "File of 2 GiB or more not sent: %ld bytes", end);
    fclose(f);
    return 0;
  }
  *file = f;
  *size = (uint32_t)end;
  return 1;
}

// Sends what the reply holds (its code and the size) and then exactly size
// bytes of the file, from its start. The file's pages go to the socket
// without passing through the reply (writesock_file); the bytes on the wire
// are the same as if they were added to it.
void send_file_contents(reply_buffer* reply, FILE* f, uint32_t size) {
  if (fseek(f, 0, SEEK_SET) != 0) {
    fatal_system_error(TARVO_EXIT_INPUT, "fseek");
  }
  // The server reads exactly the announced size: a file that grew since it
  // was measured is sent only up to that size, ...
  const uint32_t sent =
      writesock_file(reply->s, reply->bytes, (int)reply->used, f, size);
  reply->used = 0;
  uint32_t left = size - sent;
  // ... and one that shrank (or failed to read) is completed with zero
  // bytes, so that the next server command is not taken for file data.
  if (left > 0) {
    debug_tracef("read_file", "File shorter than measured, %u zero bytes sent",
                 (unsigned)left);
    unsigned char chunk[CHUNK_BYTES];
    memset(chunk, 0, sizeof chunk);
    while (left > 0) {
      size_t piece = left < CHUNK_BYTES ? left : CHUNK_BYTES;
      reply->add(chunk, piece);
      left -= (uint32_t)piece;
    }
  }
}

}  // namespace

int chat_with_server(plat_socket s) {
  for (;;) {
    debug_trace("chat_with_server", "Waiting for cmd from server...");
    unsigned char byte;
    readsock(s, &byte, 1);
    // Codes and status bytes are signed 8-bit: 0xC8 is -56, 0xFF is -1.
    int code = (int8_t)byte;
    debug_tracef("chat_with_server", "cmd: %d", code);
    switch (code) {
      case CMD_PRINT_STDOUT:
        print_text(s, stdout);
        break;
      case CMD_PRINT_STDERR:
        print_text(s, stderr);
        break;
      case CMD_READ_LINE:
        read_line(s, 1);
        break;
      case CMD_READ_SECRET_LINE:
        read_line(s, 0);
        break;
      case CMD_END: {
        unsigned char status;
        readsock(s, &status, 1);
        return (int8_t)status;
      }
      case CMD_GET_ENV_VAR:
        send_env_var(s);
        break;
      case CMD_GET_ENVIRONMENT:
        send_environment(s);
        break;
      case CMD_GET_CWD:
        send_cwd(s);
        break;
      case CMD_GET_FILE:
        read_file(s);
        break;
      default:
        print_message("QAFNLS113", 1);
        fprintf(stderr, "\t%d\n", code);
        return TARVO_EXIT_UNKNOWN_COMMAND;
    }
  }
}

void print_text(plat_socket s, FILE* stream) {
  // Memory follows what arrives, never what is announced: a server that
  // announces 2 GiB and sends 10 bytes costs one piece of buffer. A text of
  // up to TEXT_WHOLE_BYTES (far above any message or prompt, small beside
  // the process's memory) is received whole and then written, as texts
  // always were. A longer one is received in pieces of that size, each
  // written once it is complete. The one visible difference: a connection
  // that breaks inside such a text leaves the pieces already written on the
  // stream, where a text held whole prints nothing. Either way the text ends
  // at its first 0 byte; what follows it is still received, and dropped.
  size_t left = receive_length(s);
  size_t piece = left < TEXT_WHOLE_BYTES ? left : TEXT_WHOLE_BYTES;
  malloc_ptr<char> buf = allocate_received(s, piece > 0 ? piece : 1);
  bool ended = false;
  while (left > 0) {
    size_t want = left < piece ? left : piece;
    readsock(s, buf.get(), (int)want);
    left -= want;
    if (ended) continue;
    // Written as plain bytes, never as a format: a "%" in the text is
    // printed as it is.
    const char* zero = (const char*)memchr(buf.get(), 0, want);
    size_t length = zero ? (size_t)(zero - buf.get()) : want;
    fwrite(buf.get(), 1, length, stream);
    ended = zero != nullptr;
  }
  // Flushed so that a prompt shows before the line it asks for.
  fflush(stream);
}

void read_line(plat_socket s, int echo) {
  char line[LINE_BYTES];
  memset(line, 0, sizeof line);
  size_t length = 0;
  if (echo) {
    // One line of at most 4095 bytes, its newline kept when it fits. Bytes
    // are counted as they are read, so a 0 byte typed into the line is sent
    // too. At end of input the line is empty.
    int c;
    while (length < (size_t)ECHOED_LINE_MAX && (c = getc(stdin)) != EOF) {
      line[length++] = (char)c;
      if (c == '\n') break;
    }
  } else {
    readNoEcho(line, SECRET_LINE_MAX);
    length = strlen(line);
  }
  reply_buffer reply(s, REPLY_LINE);
  reply.add_u32((uint32_t)length);
  reply.add(line, length);
  reply.flush();
}

void send_env_var(plat_socket s) {
  malloc_ptr<char> name = receive_name(s);
  // The C library's lookup, which follows the system's rule for names (on
  // Windows they match in any letter case).
  const char* value = getenv(name.get());
  reply_buffer reply(s, REPLY_ENV_VAR);
  if (!value) {
    reply.add_u32(0);
  } else {
    size_t length = strlen(value);
    reply.add_u32((uint32_t)(length + 1));
    reply.add(value, length + 1);  // the value and its 0 byte
  }
  reply.flush();
}

void send_environment(plat_socket s) {
  char** environment = plat_environment();
  // Every entry counts whole, whatever its length.
  uint64_t total = 0;
  for (char** entry = environment; entry && *entry; ++entry) {
    total += strlen(*entry) + 1;
  }
  reply_buffer reply(s, REPLY_ENVIRONMENT);
  reply.add_u32((uint32_t)total);
  // Each entry as name, 0, value, 0: its first "=" goes out as the name's
  // terminator. The entry is sent from where it lies, in parts, so no
  // working copy limits its length: long entries arrive whole, as counted.
  for (char** entry = environment; entry && *entry; ++entry) {
    const char* text = *entry;
    size_t length = strlen(text);
    const char* equals = strchr(text, '=');
    if (equals) {
      static const unsigned char zero = 0;
      reply.add(text, (size_t)(equals - text));
      reply.add(&zero, 1);
      reply.add(equals + 1, length - (size_t)(equals - text));
    } else {
      reply.add(text, length + 1);
    }
  }
  reply.flush();
}

void send_cwd(plat_socket s) {
  char path[CWD_BYTES];
  const char* found = path;
  malloc_ptr<char> long_path;
  if (!plat_current_directory(path, sizeof path)) {
    // Deeper folders than 259 bytes are common outside Windows: one more try
    // with room for the longest path before the directory counts as
    // unavailable.
    long_path.reset((char*)malloc(CWD_LONG_BYTES));
    if (!long_path) fatal_system_error(TARVO_EXIT_SYSTEM, "malloc");
    if (!plat_current_directory(long_path.get(), CWD_LONG_BYTES)) {
      long_path.reset();
      fatal_message(TARVO_EXIT_SYSTEM, "QAFNLS123");
    }
    found = long_path.get();
  }
  size_t length = strlen(found);
  reply_buffer reply(s, REPLY_CWD);
  reply.add_u32((uint32_t)(length + 1));
  reply.add(found, length + 1);  // the path and its 0 byte
  reply.flush();
}

void read_file(plat_socket s) {
  uint32_t size = 0;
  malloc_ptr<unsigned char> input;
  file_ptr file;
  int ok;
  {
    malloc_ptr<char> name = receive_name(s);
    debug_tracef("read_file", "FileName: %s", name.get());
    if (strcmp(name.get(), "-") == 0) {
      input.reset(read_stdin(&size));
      ok = 1;
    } else {
      FILE* opened = nullptr;
      ok = open_upload(name.get(), &opened, &size);
      file.reset(opened);
    }
  }
  debug_tracef("read_file", "FileSize: %u", (unsigned)size);

  reply_buffer reply(s, REPLY_FILE);
  if (!ok) {
    // The server cannot tell this from an empty file.
    reply.add_u32(0);
    reply.flush();
    return;
  }
  reply.add_u32(size);
  if (input) {
    reply.add(input.get(), size);
    input.reset();
  } else {
    send_file_contents(&reply, file.get(), size);
    file.reset();
  }
  reply.flush();
}

unsigned char* read_stdin(uint32_t* counter) {
  size_t capacity = STDIN_FIRST_BYTES;
  unsigned char* buf = (unsigned char*)malloc(capacity);
  if (!buf) fatal_system_error(TARVO_EXIT_SYSTEM, "stdin_buff malloc");
  size_t used = 0;
  for (;;) {
    // The data grows in whole 4096-byte reads, so a read always has room.
    size_t got = fread(buf + used, 1, CHUNK_BYTES, stdin);
    used += got;
    if (got < CHUNK_BYTES) break;  // end of input (or a read error)
    if (used == capacity) {
      // The buffer is full after a full read: 8 MiB of input is too much,
      // even when nothing follows (at most 8 MiB - 1 bytes are taken).
      if (capacity >= STDIN_LIMIT_BYTES) {
        free(buf);
        fatal_message(TARVO_EXIT_INPUT, "QAFNLS116");
      }
      unsigned char* grown = (unsigned char*)realloc(buf, capacity * 2);
      if (!grown) {
        int error = errno;  // kept across free for the error print
        free(buf);
        errno = error;
        fatal_system_error(TARVO_EXIT_SYSTEM, "stdin_buff realloc");
      }
      buf = grown;
      capacity *= 2;
    }
  }
  *counter += (uint32_t)used;
  return buf;
}
