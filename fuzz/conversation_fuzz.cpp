// The fuzzer's bytes are everything the management server sends, from the
// 8-byte nonce through the command loop, to the real send_opening_request and
// chat_with_server. The connection is an in-memory stand-in of the
// platform's plat_recv, plat_send, plat_send_file and plat_close_socket (the
// link wraps the conversation's calls to them): receives hand out the input
// in pieces of 1 to 4096 bytes and then 0 for a closed connection, sends
// collect the replies. Chosen over a socket pair with a server thread, which was
// measured at about 260 runs a second here, nearly all of it spent waking
// threads, and whose timing varied the coverage from run to run; the
// platform calls themselves are tested with real sockets elsewhere.
//
// This program is built with the conversation and cli/com/fatal.cpp compiled
// with exceptions and TARVO_EXIT_SEAM, so that the process-ending paths
// throw tarvo_exit back to here; LeakSanitizer then shows any buffer such a
// path leaves behind.
//
// Property: the replies and the run's end are exactly what an independent
// model of the exchange predicts: the handshake bytes 1 and 2, the opening
// record (its credentials block encrypted here with OpenSSL's DES), then per
// command the reply code 14, 31, 33, 36 or 41 with its 4-byte length and
// exactly that many bytes of the right content; the run ends with the status
// of command 20, 2 for an unknown code, or 125 when the stream ends early or
// brings a negative length, and then the client has closed the connection
// (once; nothing is sent or received after that). Anything else is a trap.
//
// The client's surroundings are fixed once per process: standard input is
// /dev/null; the process gives up its controlling terminal (the echo-less
// line read of command 13 would otherwise wait for keys); during each run
// the current directory is a temporary folder holding one file and one
// folder for uploads (between runs it is libFuzzer's own again, and its
// artifact prefix is made absolute so that a crash is written where asked);
// HOME and the settings file point into the same temporary tree, whose data
// folder holds the key file. Upload names are the fuzzer's: a name may reach
// outside the folder, and the model then reads the same file to predict the
// reply. The client's prints go to /dev/null through libFuzzer's
// -close_fd_mask=3 (added to the command line here), which keeps libFuzzer's
// own output and the sanitizers' reports on the real standard error.
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// The independent DES for the model (deprecated in OpenSSL 3, still there).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cipher/fixed_iv.h"
#include "cli/com/fatal.h"
#include "cli/conversation/command_loop.h"
#include "cli/conversation/opening_request.h"

extern "C" char** environ;

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// The request every run sends: n = 12 credential bytes, so L = 24.
const unsigned char KEY_BYTES[8] = {0x13, 0x34, 0x57, 0x79,
                                    0x9B, 0xBC, 0xDF, 0xF1};
const char MODEL_USER[] = "ann";
const char PASSWORD[] = "secret";
const char LOCALE[] = "en";
const char CHARSET[] = "Cp850";
const char* const WORDS[] = {"listjobs", "-all"};
constexpr int STATUS_SYSTEM = 125;
constexpr int MODEL_STATUS_UNKNOWN_COMMAND = 2;
// The longest name of command 30 or 40 the client takes: a longer one is a
// broken connection (125), whatever follows it.
constexpr uint32_t LONGEST_NAME = 131072;

const char UPLOAD_NAME[] = "upload.bin";
constexpr size_t UPLOAD_BYTES = 5000;  // more than one 4096-byte chunk

struct surroundings {
  std::string cwd;
  int home_fd;  // libFuzzer's current directory
};

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), (std::streamsize)bytes.size());
  require(out.good());
}

// Gives up the controlling terminal (not possible for a session leader,
// which would hang up its whole session: then there must be none).
void leave_terminal() {
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    if (getsid(0) != getpid()) (void)ioctl(tty, TIOCNOTTY);
    close(tty);
  }
  tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    fprintf(stderr, "conversation_fuzz: cannot leave the terminal\n");
    abort();
  }
}

const surroundings& setup() {
  static const surroundings made = [] {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "conv-fuzz.XXXXXX");
    require(mkdtemp(pattern.data()) != nullptr);
    const fs::path root = fs::canonical(pattern);
    fs::create_directories(root / "install" / "data");
    fs::create_directories(root / "home" / "Documents");
    fs::create_directories(root / "cwd" / "folder");
    write_file((root / "install" / "data" / "CLISocketKey.dat").string(),
               std::string((const char*)KEY_BYTES, sizeof KEY_BYTES));
    const std::string registry = (root / "registry").string();
    write_file(registry, "Root=" + (root / "install").string() + "/\n");
    std::string upload;
    for (size_t i = 0; i < UPLOAD_BYTES; ++i) {
      upload.push_back((char)(i * 7 + i / 251));
    }
    write_file((root / "cwd" / UPLOAD_NAME).string(), upload);
    surroundings s;
    s.cwd = (root / "cwd").string();
    require(setenv("TARVO_REGISTRY", registry.c_str(), 1) == 0);
    require(setenv("HOME", (root / "home").string().c_str(), 1) == 0);
    s.home_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    require(s.home_fd >= 0);
    require(freopen("/dev/null", "r", stdin) != nullptr);
    leave_terminal();
    return s;
  }();
  return made;
}

void put_u32(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back((char)(value >> (8 * i)));
}

// The opening record after the nonce, built from the layout alone.
std::string expected_record(const unsigned char* nonce) {
  const std::string text = std::string(MODEL_USER) + ":::" + PASSWORD;
  const size_t L = text.size() - text.size() % 8 + 16;
  std::vector<unsigned char> plain(L, 0), block(L, 0);
  memcpy(plain.data(), nonce, 8);
  memcpy(plain.data() + 8, text.data(), text.size());
  DES_cblock key;
  memcpy(key, KEY_BYTES, 8);
  DES_set_odd_parity(&key);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&key, &schedule);
  DES_cblock iv;
  fixed_iv(iv);
  DES_ncbc_encrypt(plain.data(), block.data(), (long)L, &schedule, &iv,
                   DES_ENCRYPT);

  std::string body;
  body.append(LOCALE).push_back('\0');
  body.append(CHARSET).push_back('\0');
  body.append("PROMPT,NOTSENSITIVE").push_back('\0');
  body.push_back((char)(L & 0xFF));
  body.push_back((char)(L >> 8));
  body.append((const char*)block.data(), L);
  const int words = (int)(sizeof WORDS / sizeof WORDS[0]);
  put_u32(&body, (uint32_t)words);
  for (int i = 0; i < words; ++i) {
    put_u32(&body, (uint32_t)strlen(WORDS[i]));
    body.append(WORDS[i]);
  }
  std::string record;
  put_u32(&record, (uint32_t)body.size());
  return record + body;
}

// What the client sends back for an upload of name: 41, the size and the
// contents, read here on its own.
std::string expected_upload(const std::string& name) {
  std::string reply(1, (char)41);
  struct stat st;
  std::string contents;
  bool ok = false;
  if (name == "-") {
    ok = true;  // standard input is empty
  } else if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
             st.st_size <= INT32_MAX) {
    std::ifstream in(name, std::ios::binary);
    if (in) {
      ok = true;
      contents.resize((size_t)st.st_size);
      in.read(contents.data(), (std::streamsize)contents.size());
      // A file that shrank since its size was taken is completed with zeros.
      const size_t got = (size_t)in.gcount();
      std::fill(contents.begin() + (ptrdiff_t)got, contents.end(), '\0');
    }
  }
  put_u32(&reply, ok ? (uint32_t)contents.size() : 0);
  return reply + contents;
}

std::string expected_environment() {
  std::string entries;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    const size_t equals = text.find('=');
    if (equals != std::string::npos) text[equals] = '\0';
    entries.append(text).push_back('\0');
  }
  std::string reply(1, (char)33);
  put_u32(&reply, (uint32_t)entries.size());
  return reply + entries;
}

struct outcome {
  std::string sent;  // everything the client sent, in order
  int status;
  bool broken;  // ended as a broken connection: the client closed it
};

// Reads the server's bytes as the client must and says what it sends and how
// the run ends.
outcome model(const uint8_t* data, size_t size, const std::string& cwd) {
  outcome out{std::string("\x01\x02", 2), STATUS_SYSTEM, true};
  if (size < 8) return out;
  out.sent += expected_record(data);
  size_t at = 8;
  auto take_length = [&](int32_t* n) {
    if (size - at < 4) return false;
    uint32_t raw = 0;
    for (int i = 0; i < 4; ++i) raw |= (uint32_t)data[at + i] << (8 * i);
    at += 4;
    *n = (int32_t)raw;
    return *n >= 0;
  };
  // A length and that many bytes; the text up to its first 0 byte.
  auto take_counted = [&](std::string* text) {
    int32_t n = 0;
    if (!take_length(&n) || size - at < (size_t)n) return false;
    const char* start = (const char*)data + at;
    *text = std::string(start, strnlen(start, (size_t)n));
    at += (size_t)n;
    return true;
  };
  auto counted_name = [&](std::string* name) {
    if (size - at >= 4) {
      uint32_t raw = 0;
      for (int i = 0; i < 4; ++i) raw |= (uint32_t)data[at + i] << (8 * i);
      if (raw > LONGEST_NAME && raw <= INT32_MAX) return false;
    }
    return take_counted(name);
  };
  for (;;) {
    if (at == size) return out;
    const int code = (int8_t)data[at++];
    std::string text;
    switch (code) {
      case 10:
      case 11:
        if (!take_counted(&text)) return out;
        break;
      case 12:
      case 13:
        // End of input, no terminal: an empty line either way.
        out.sent.push_back((char)14);
        put_u32(&out.sent, 0);
        break;
      case 20:
        if (at == size) return out;
        out.status = (int8_t)data[at];
        out.broken = false;
        return out;
      case 30: {
        if (!counted_name(&text)) return out;
        out.sent.push_back((char)31);
        const char* value = getenv(text.c_str());
        if (value == nullptr) {
          put_u32(&out.sent, 0);
        } else {
          put_u32(&out.sent, (uint32_t)strlen(value) + 1);
          out.sent.append(value).push_back('\0');
        }
        break;
      }
      case 32:
        out.sent += expected_environment();
        break;
      case 35:
        out.sent.push_back((char)36);
        put_u32(&out.sent, (uint32_t)cwd.size() + 1);
        out.sent.append(cwd).push_back('\0');
        break;
      case 40:
        if (!counted_name(&text)) return out;
        out.sent += expected_upload(text);
        break;
      default:
        out.status = MODEL_STATUS_UNKNOWN_COMMAND;
        out.broken = false;
        return out;
    }
  }
}

// The connection of the current run.
constexpr plat_socket CLIENT_SOCKET = 7;
struct connection {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  std::string sent;
  bool closed = false;
};
connection the_connection;

}  // namespace

// The wrapped platform calls (see fuzz/CMakeLists.txt for the names).
extern "C" long __wrap__Z9plat_recvlPvm(plat_socket s, void* data,
                                        size_t count) {
  connection& c = the_connection;
  require(s == CLIENT_SOCKET && !c.closed && count > 0);
  // Pieces of 1 to 4096 bytes, varying along the stream, as a network
  // hands them out: the callers' loops over short receives run too.
  size_t piece = c.size - c.at;
  if (piece > count) piece = count;
  if (piece > 1 + c.at % 4096) piece = 1 + c.at % 4096;
  memcpy(data, c.data + c.at, piece);
  c.at += piece;
  return (long)piece;
}

extern "C" long __wrap__Z9plat_sendlPKvm(plat_socket s, const void* data,
                                         size_t count) {
  connection& c = the_connection;
  require(s == CLIENT_SOCKET && !c.closed);
  c.sent.append((const char*)data, count);
  return (long)count;
}

// What the platform's file send puts on the connection: the head, then the
// file's bytes from its position as far as it goes, up to count.
extern "C" int64_t __wrap__Z14plat_send_filelPKvmP8_IO_FILEm(
    plat_socket s, const void* head, size_t head_bytes, FILE* f,
    size_t count) {
  connection& c = the_connection;
  require(s == CLIENT_SOCKET && !c.closed);
  c.sent.append((const char*)head, head_bytes);
  char piece[65536];
  size_t sent = 0;
  while (sent < count) {
    const size_t want =
        count - sent < sizeof piece ? count - sent : sizeof piece;
    const size_t got = fread(piece, 1, want, f);
    if (got == 0) break;
    c.sent.append(piece, got);
    sent += got;
  }
  return (int64_t)sent;
}

extern "C" void __wrap__Z17plat_close_socketl(plat_socket s) {
  require(s == CLIENT_SOCKET && !the_connection.closed);
  the_connection.closed = true;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The client's prints to /dev/null, libFuzzer's output kept (see top),
  // unless the command line says otherwise; crash files where they would be
  // without the change of directory.
  static std::vector<std::string> kept;  // the texts of the new argv
  const std::string here = std::filesystem::current_path().string() + "/";
  bool has_mask = false;
  bool has_prefix = false;
  for (int i = 1; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    has_mask |= arg.rfind("-close_fd_mask=", 0) == 0;
    has_prefix |= arg.rfind("-artifact_prefix=", 0) == 0;
    for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
      const size_t n = strlen(flag);
      if (arg.rfind(flag, 0) == 0 && arg.size() > n && arg[n] != '/') {
        arg = flag + here + arg.substr(n);
      }
    }
    kept.push_back(arg);
  }
  if (!has_mask) kept.push_back("-close_fd_mask=3");
  if (!has_prefix) kept.push_back("-artifact_prefix=" + here);
  static std::vector<char*> args;
  args.push_back((*argv)[0]);
  for (std::string& arg : kept) args.push_back(arg.data());
  *argc = (int)args.size();
  args.push_back(nullptr);
  *argv = args.data();
  (void)setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const surroundings& where = setup();
  require(chdir(where.cwd.c_str()) == 0);
  the_connection = connection{};
  the_connection.data = data;
  the_connection.size = size;

  opening_request request{};
  request.user = MODEL_USER;
  request.password = PASSWORD;
  request.prompt_mode = 1;
  request.stored_credentials_used = 0;
  request.locale = LOCALE;
  request.charset = CHARSET;
  request.words = const_cast<char**>(WORDS);
  request.word_count = (int)(sizeof WORDS / sizeof WORDS[0]);

  int status;
  try {
    send_opening_request(CLIENT_SOCKET, &request);
    status = chat_with_server(CLIENT_SOCKET);
  } catch (const tarvo_exit& end) {
    status = end.status;
  }
  const outcome want = model(data, size, where.cwd);
  require(the_connection.sent == want.sent && status == want.status &&
          the_connection.closed == want.broken);
  require(fchdir(where.home_fd) == 0);
  return 0;
}
