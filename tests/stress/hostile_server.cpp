// hostile_server: a management server that tries to break the client. It
// serves a fixed number of sessions one after the other; each session's
// plan comes from the seed and the session's number alone, so a run repeats
// exactly. A plan does the real handshake as far as it wants, then sends a
// random mix of valid commands and ends with one event that decides how the
// client must end: command 20 with a status byte, a code outside the
// command table, or a broken exchange (close or reset at a random offset,
// negative, huge or short lengths). Whatever the plan, the server ends its
// side itself, so a client that does not end soon after is hung.
//
//   hostile_server --key FILE --seed N --sessions N [--first N] [--wait-ms MS]
//
// --first repeats a run from the middle: the sessions numbered from N on.
// Prints "listening on 127.0.0.1:<port>", then one line per session:
//   session <i> <expected status> <code or -> ok|error <what it did>
// where the status is as a shell sees it (0-255), the code is the signed
// code the client must name for a code outside the table, and "error" says
// that the client broke the exchange itself (a malformed opening request,
// or still connected --wait-ms after the server was done). Exits 0 after the
// last session, 1 when a client did not come within twice --wait-ms.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "devtools/devserver/server_protocol.h"

namespace {

// Broken exchanges end with status 125 (QAFNLS119 or QAFNLS118); a code
// outside the table with 2 (QAFNLS113 and the code).
constexpr int STATUS_BROKEN = 125;
constexpr int STATUS_UNKNOWN_COMMAND = 2;
constexpr int NO_CODE = 1000;

// Valid names stay far below any limit a client may set on names, so that a
// valid command never turns into a broken exchange.
constexpr size_t MAX_VALID_NAME = 255;
// Texts that are sent whole; the client must take them.
constexpr size_t MAX_VALID_TEXT = 1u << 20;
// Bytes sent after a huge announced length before the server gives up.
constexpr uint32_t MAX_HUGE_PREFIX = 64u << 10;

// splitmix64: a plan must not depend on the C++ library's distributions.
struct rng {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return n ? (uint32_t)(next() % n) : 0; }
  bool percent(uint32_t p) { return below(100) < p; }
};

enum class ending { drain, close, reset };

struct plan {
  std::string bytes;  // everything after the opening request
  ending end = ending::drain;
  int expect = STATUS_BROKEN;
  int code = NO_CODE;
  std::string what;
};

void add_u32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back((char)((v >> (8 * i)) & 0xFF));
}

std::string random_bytes_of(rng* r, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = (char)r->below(256);
  return s;
}

// Texts for commands 10 and 11: mostly short and printable with "%" and
// now and then a 0 byte; sometimes any bytes, sometimes long.
std::string random_text(rng* r) {
  uint32_t kind = r->below(100);
  if (kind < 10) return std::string();
  if (kind < 80) {
    static const char pool[] = "abc XYZ 0123 %s %n %% \t\n";
    std::string s(1 + r->below(80), ' ');
    for (char& c : s) c = pool[r->below(sizeof pool - 1)];
    if (r->percent(10)) s[r->below((uint32_t)s.size())] = '\0';
    return s;
  }
  if (kind < 97) return random_bytes_of(r, 1 + r->below(8192));
  return random_bytes_of(r, 1 + r->below(MAX_VALID_TEXT));
}

std::string random_env_name(rng* r) {
  static const char* const names[] = {"TARVO_STRESS_VAR", "TARVO_STRESS_LONG",
                                      "PATH", "HOME", "NOT_SET_ANYWHERE", "",
                                      "=", "A=B"};
  if (r->percent(70)) return names[r->below(8)];
  return random_bytes_of(r, 1 + r->below(MAX_VALID_NAME));
}

// upload.bin and the standard input are laid down by the driver script.
// Devices are no regular files: one that never ends must not be read.
std::string random_file_name(rng* r) {
  static const char* const names[] = {"-",  "upload.bin", "missing.bin",
                                      ".",  "",           "/dev/zero",
                                      "NUL", "CON"};
  if (r->percent(80)) return names[r->below(8)];
  return random_bytes_of(r, 1 + r->below(MAX_VALID_NAME));
}

void add_counted(std::string* out, unsigned char code, const std::string& s) {
  out->push_back((char)code);
  add_u32(out, (uint32_t)s.size());
  *out += s;
}

// One command of the table that leaves the loop running.
void add_valid_command(rng* r, plan* p) {
  static const unsigned char codes[] = {
      CMD_PRINT_STDOUT, CMD_PRINT_STDERR, CMD_READ_LINE,
      CMD_READ_SECRET,  CMD_GET_ENV,      CMD_GET_ENVIRONMENT,
      CMD_GET_CWD,      CMD_GET_FILE};
  unsigned char code = codes[r->below(sizeof codes)];
  switch (code) {
    case CMD_PRINT_STDOUT:
    case CMD_PRINT_STDERR:
      add_counted(&p->bytes, code, random_text(r));
      break;
    case CMD_GET_ENV:
      add_counted(&p->bytes, code, random_env_name(r));
      break;
    case CMD_GET_FILE:
      add_counted(&p->bytes, code, random_file_name(r));
      break;
    default:
      p->bytes.push_back((char)code);
  }
  p->what += " " + std::to_string(code);
}

bool in_table(int code) {
  switch (code) {
    case CMD_PRINT_STDOUT:
    case CMD_PRINT_STDERR:
    case CMD_READ_LINE:
    case CMD_READ_SECRET:
    case CMD_END:
    case CMD_GET_ENV:
    case CMD_GET_ENVIRONMENT:
    case CMD_GET_CWD:
    case CMD_GET_FILE:
      return true;
    default:
      return false;
  }
}

// The commands that are followed by a length.
unsigned char random_counted_code(rng* r) {
  static const unsigned char codes[] = {CMD_PRINT_STDOUT, CMD_PRINT_STDERR,
                                        CMD_GET_ENV, CMD_GET_FILE};
  return codes[r->below(sizeof codes)];
}

ending close_or_reset(rng* r) {
  return r->percent(50) ? ending::close : ending::reset;
}

const char* ending_name(ending e) {
  return e == ending::close ? "close" : e == ending::reset ? "reset" : "drain";
}

// The event that ends the plan and the status it must give.
void add_final_event(rng* r, plan* p) {
  uint32_t kind = r->below(100);
  char note[160];
  if (kind < 30) {
    // The status byte is a signed 8-bit number: 0xFF exits with -1, which
    // a shell sees as 255.
    unsigned char status = r->percent(20) ? 0 : (unsigned char)r->below(256);
    p->bytes.push_back((char)CMD_END);
    p->bytes.push_back((char)status);
    p->expect = status;
    snprintf(note, sizeof note, " end status %d", (int8_t)status);
  } else if (kind < 42) {
    int code;
    do {
      code = (int)r->below(256);
    } while (in_table((int8_t)code));
    p->bytes.push_back((char)code);
    p->expect = STATUS_UNKNOWN_COMMAND;
    p->code = (int8_t)code;
    snprintf(note, sizeof note, " unknown code %d", (int8_t)code);
  } else if (kind < 58) {
    p->end = close_or_reset(r);
    snprintf(note, sizeof note, " %s between commands", ending_name(p->end));
  } else if (kind < 64) {
    // The code, and of its length or status byte only a part.
    unsigned char code =
        r->percent(20) ? CMD_END : random_counted_code(r);
    uint32_t part = code == CMD_END ? 0 : r->below(4);
    p->bytes.push_back((char)code);
    std::string length;
    add_u32(&length, r->below(100));
    p->bytes += length.substr(0, part);
    p->end = close_or_reset(r);
    snprintf(note, sizeof note, " %d and %u length bytes, %s", code, part,
             ending_name(p->end));
  } else if (kind < 74) {
    // A negative length: the client must end by itself while the server
    // keeps the connection open.
    unsigned char code = random_counted_code(r);
    static const int32_t lengths[] = {-1, INT32_MIN, -2, -4096};
    int32_t n = r->percent(50) ? lengths[r->below(4)]
                               : -1 - (int32_t)r->below(INT32_MAX);
    p->bytes.push_back((char)code);
    add_u32(&p->bytes, (uint32_t)n);
    p->bytes += random_bytes_of(r, r->below(16));
    snprintf(note, sizeof note, " %d length %d", code, n);
  } else if (kind < 88) {
    // A huge length and a small part of the bytes: what arrives is little.
    unsigned char code = random_counted_code(r);
    static const uint32_t lengths[] = {0x7FFFFFFF, 0x7FFFFFFC, 0x40000000,
                                       0x7FFFFFF0};
    uint32_t n = r->percent(60) ? lengths[r->below(4)]
                                : (64u << 20) + r->below(0x7FFFFFFF - (64u << 20));
    uint32_t sent = r->below(MAX_HUGE_PREFIX);
    p->bytes.push_back((char)code);
    add_u32(&p->bytes, n);
    p->bytes += random_bytes_of(r, sent);
    p->end = close_or_reset(r);
    snprintf(note, sizeof note, " %d length %u, %u sent, %s", code, n, sent,
             ending_name(p->end));
  } else {
    // A short text or name: fewer bytes than announced.
    unsigned char code = random_counted_code(r);
    uint32_t n = 1 + r->below(code == CMD_PRINT_STDOUT ||
                                      code == CMD_PRINT_STDERR
                                  ? 100000
                                  : MAX_VALID_NAME);
    uint32_t sent = r->below(n);
    p->bytes.push_back((char)code);
    add_u32(&p->bytes, n);
    p->bytes += random_bytes_of(r, sent);
    p->end = close_or_reset(r);
    snprintf(note, sizeof note, " %d length %u, %u sent, %s", code, n, sent,
             ending_name(p->end));
  }
  p->what += note;
}

plan make_plan(rng* r) {
  plan p;
  p.what = "commands:";
  uint32_t count = r->below(9);
  for (uint32_t i = 0; i < count; ++i) add_valid_command(r, &p);
  add_final_event(r, &p);
  return p;
}

long long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void set_reset_on_close(int fd) {
  linger l = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// Sends the bytes while reading and dropping whatever the client sends, so
// that large replies never stall the exchange. With `drain`, goes on reading
// until the client closes. Returns "" or what went wrong.
std::string exchange(int fd, const std::string& bytes, bool drain,
                     int wait_ms) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  size_t sent = 0;
  long long last_progress = now_ms();
  char sink[65536];
  for (;;) {
    bool sending = sent < bytes.size();
    if (!sending && !drain) return "";
    pollfd p = {fd, (short)(POLLIN | (sending ? POLLOUT : 0)), 0};
    long long left = last_progress + wait_ms - now_ms();
    if (left <= 0) {
      return sending ? "the client stopped reading"
                     : "the client was still connected " +
                           std::to_string(wait_ms) + " ms after the server "
                           "was done";
    }
    int ready = poll(&p, 1, (int)left);
    if (ready < 0 && errno != EINTR) return "poll failed";
    if (ready <= 0) continue;
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t got = recv(fd, sink, sizeof sink, 0);
      if (got > 0) {
        last_progress = now_ms();
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        // The client has gone: what it did not take it will never need.
        return "";
      }
    }
    if (sending && (p.revents & POLLOUT)) {
      ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent,
                       MSG_NOSIGNAL);
      if (n > 0) {
        sent += (size_t)n;
        last_progress = now_ms();
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return "";
      }
    }
  }
}

struct outcome {
  int expect = STATUS_BROKEN;
  int code = NO_CODE;
  std::string error;
  std::string what;
};

// Ends the server's side of a session the planned way.
void end_session(server_connection* c, int fd, ending e) {
  if (e == ending::reset) set_reset_on_close(fd);
  c->close();
}

outcome serve(int fd, rng* r, const unsigned char* key, int wait_ms) {
  outcome o;
  server_connection c(fd);
  c.set_timeout(wait_ms);
  uint32_t opening = r->below(100);
  ending cut = close_or_reset(r);
  if (opening < 4) {
    o.what = std::string("before the handshake, ") + ending_name(cut);
    end_session(&c, fd, cut);
    return o;
  }
  if (opening < 12) {
    if (!c.receive_handshake()) {
      o.error = "handshake: " + c.error();
      return o;
    }
    unsigned char nonce[SERVER_NONCE_BYTES];
    if (!random_bytes(nonce, sizeof nonce)) {
      o.error = "no random source";
      return o;
    }
    if (opening < 8) {
      uint32_t part = r->below(SERVER_NONCE_BYTES);
      o.what = "nonce cut at " + std::to_string(part) + ", " +
               ending_name(cut);
      (void)c.send_bytes(std::string((const char*)nonce, part));
      end_session(&c, fd, cut);
      return o;
    }
    // The opening request read only in part.
    uint32_t total = 0;
    std::string part;
    if (!c.send_nonce(nonce) || !c.receive_u32(&total)) {
      o.error = "opening request: " + c.error();
      return o;
    }
    uint32_t take = r->below(total < 4096 ? total : 4096);
    if (!c.receive_exact(take, &part)) {
      o.error = "opening request: " + c.error();
      return o;
    }
    o.what = "opening request cut after " + std::to_string(take + 4) +
             " bytes, " + ending_name(cut);
    end_session(&c, fd, cut);
    return o;
  }
  opening_request_record record;
  if (!c.open_session(key, &record)) {
    o.error = "opening request: " + c.error();
    return o;
  }
  plan p = make_plan(r);
  o.expect = p.expect;
  o.code = p.code;
  o.what = p.what;
  std::string problem =
      exchange(fd, p.bytes, p.end == ending::drain, wait_ms);
  if (!problem.empty()) o.error = problem;
  end_session(&c, fd, p.end);
  return o;
}

int usage() {
  fprintf(stderr,
          "usage: hostile_server --key FILE --seed N --sessions N [--first N] "
          "[--wait-ms MS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* key_path = nullptr;
  long long seed = -1, sessions = -1, first = 0, wait_ms = 10000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--key") == 0) {
      key_path = argv[i + 1];
    } else if (strcmp(argv[i], "--seed") == 0) {
      seed = atoll(argv[i + 1]);
    } else if (strcmp(argv[i], "--sessions") == 0) {
      sessions = atoll(argv[i + 1]);
    } else if (strcmp(argv[i], "--first") == 0) {
      first = atoll(argv[i + 1]);
    } else if (strcmp(argv[i], "--wait-ms") == 0) {
      wait_ms = atoll(argv[i + 1]);
    } else {
      return usage();
    }
  }
  if (argc % 2 == 0 || !key_path || seed < 0 || sessions < 0 || first < 0 ||
      wait_ms <= 0 || wait_ms > 600000) {
    return usage();
  }
  unsigned char key[SERVER_KEY_BYTES];
  FILE* f = fopen(key_path, "rb");
  bool have_key = f && fread(key, 1, sizeof key, f) == sizeof key;
  if (f) fclose(f);
  if (!have_key) {
    fprintf(stderr, "hostile_server: cannot read 8 key bytes from %s\n",
            key_path);
    return 1;
  }
  server_listener l;
  if (!listener_open(&l, 0)) {
    fprintf(stderr, "hostile_server: cannot listen: %s\n", strerror(errno));
    return 1;
  }
  printf("listening on 127.0.0.1:%d\n", l.port);
  fflush(stdout);
  for (long long i = first; i < first + sessions; ++i) {
    int fd;
    // The next client comes once the driver has seen the last one end,
    // which may take it the whole session time-out.
    if (!listener_accept(&l, (int)wait_ms * 2 + 5000, &fd)) {
      fprintf(stderr, "hostile_server: no client for session %lld\n", i);
      return 1;
    }
    // Each session's plan depends on the seed and its number only.
    rng r = {(uint64_t)seed * 0x100000001B3ull + (uint64_t)i};
    r.next();
    outcome o = serve(fd, &r, key, (int)wait_ms);
    std::string code = o.code == NO_CODE ? "-" : std::to_string(o.code);
    printf("session %lld %d %s %s %s%s%s\n", i, o.expect, code.c_str(),
           o.error.empty() ? "ok" : "error", o.what.c_str(),
           o.error.empty() ? "" : ": ", o.error.c_str());
    fflush(stdout);
  }
  listener_close(&l);
  return 0;
}
