// The management server's side of the client protocol, shared by the
// development server and the end-to-end tests: a listener on 127.0.0.1, the
// handshake and nonce, the opening request with its DES-CBC credentials
// block, and the server commands with the client's replies (little-endian
// integers, raw byte texts; layout in doc/protocol.md). Every byte received
// from the client is recorded. Native only: uses POSIX sockets directly.
#ifndef DEVTOOLS_DEVSERVER_SERVER_PROTOCOL_H_
#define DEVTOOLS_DEVSERVER_SERVER_PROTOCOL_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

constexpr size_t SERVER_KEY_BYTES = 8;
constexpr size_t SERVER_NONCE_BYTES = 8;

// Server commands and the client's reply codes.
constexpr unsigned char CMD_PRINT_STDOUT = 10;
constexpr unsigned char CMD_PRINT_STDERR = 11;
constexpr unsigned char CMD_READ_LINE = 12;
constexpr unsigned char CMD_READ_SECRET = 13;
constexpr unsigned char REPLY_LINE = 14;
constexpr unsigned char CMD_END = 20;
constexpr unsigned char CMD_GET_ENV = 30;
constexpr unsigned char REPLY_ENV = 31;
constexpr unsigned char CMD_GET_ENVIRONMENT = 32;
constexpr unsigned char REPLY_ENVIRONMENT = 33;
constexpr unsigned char CMD_GET_CWD = 35;
constexpr unsigned char REPLY_CWD = 36;
constexpr unsigned char CMD_GET_FILE = 40;
constexpr unsigned char REPLY_FILE = 41;

// What the server takes from a client before calling a reply malformed:
// locale, charset and mode flags are short texts, and no single reply
// (environment, file, word) may announce more than 64 MiB.
constexpr size_t SERVER_MAX_FIELD_BYTES = 256;
constexpr int32_t SERVER_MAX_WORDS = 4096;
constexpr uint32_t SERVER_MAX_PAYLOAD_BYTES = 64u << 20;

// Waits for client bytes last at most this long unless set otherwise.
constexpr int SERVER_DEFAULT_TIMEOUT_MS = 10000;

// A listening TCP socket on 127.0.0.1.
struct server_listener {
  int fd = -1;
  int port = 0;  // the bound port
};

// Binds and listens on 127.0.0.1:port; port 0 takes any free port. Returns 1
// with l->port set to the bound port, else 0.
[[nodiscard]] int listener_open(server_listener* l, int port);

// Waits up to timeout_ms (negative: without limit) for a client. Returns 1
// with the connected socket in *fd, 0 on timeout or error.
[[nodiscard]] int listener_accept(server_listener* l, int timeout_ms, int* fd);

void listener_close(server_listener* l);

// The opening request as received, field by field, and what the credentials
// block decrypts to.
struct opening_request_record {
  uint32_t total_length = 0;  // as announced by the client
  uint32_t record_bytes = 0;  // bytes that actually followed it
  std::string locale;
  std::string charset;
  std::string mode_flags;
  uint16_t block_length = 0;
  std::string block;        // ciphertext as received
  std::string plaintext;    // decrypted block: nonce, text, zeros
  std::string credentials;  // the text: user ":::" password
  std::string user;
  std::string password;
  int32_t word_count = 0;
  std::vector<std::string> words;
};

// One client connection. Every call returns 1 on success and 0 on failure;
// after a failure error() says what went wrong, and the connection may be
// used no further except through received(), close() and wait_closed().
class server_connection {
 public:
  explicit server_connection(int fd);
  ~server_connection();  // closes the socket if still open
  server_connection(const server_connection&) = delete;
  server_connection& operator=(const server_connection&) = delete;

  // Each wait for client bytes lasts at most ms; a wait that runs out fails.
  void set_timeout(int ms) { timeout_ms_ = ms; }

  // Fault injection: once `limit` bytes have been sent in total the
  // connection is closed. The send that crosses the limit sends only the
  // bytes below it, closes and fails.
  void set_send_limit(size_t limit) { send_limit_ = limit; }

  // --- Raw bytes, for scripted and faulty exchanges.
  [[nodiscard]] int send_bytes(const std::string& bytes);
  [[nodiscard]] int send_u32(uint32_t value);  // little-endian
  [[nodiscard]] int receive_exact(size_t count, std::string* out);
  [[nodiscard]] int receive_u32(uint32_t* value);  // little-endian
  // Waits until the client closes its side. Returns 1 at end of stream
  // (bytes that still arrive are recorded), 0 on timeout or error.
  [[nodiscard]] int wait_closed(int timeout_ms);
  void close();

  // --- Opening.
  // Reads the two handshake bytes and checks that they are 1 and 2.
  [[nodiscard]] int receive_handshake();
  // Sends the 8 nonce bytes; send_random_nonce draws them from the system's
  // random source first. nonce() gives the last nonce sent.
  [[nodiscard]] int send_nonce(const unsigned char* nonce);
  [[nodiscard]] int send_random_nonce();
  const unsigned char* nonce() const { return nonce_; }
  // Reads the opening record into *out and decrypts the credentials block
  // with `key` (8 bytes; parity fixed here) and the fixed IV. Fails when a
  // field is malformed, total_length does not match the record, the block
  // does not begin with the nonce sent, its padding is not zeros, its length
  // does not fit the text, or the text has no ":::". *out holds whatever was
  // read up to the failure.
  [[nodiscard]] int receive_opening_request(const unsigned char* key,
                                            opening_request_record* out);
  // Handshake, random nonce and opening request in one.
  [[nodiscard]] int open_session(const unsigned char* key,
                                 opening_request_record* out);

  // --- Server commands. Each sends the command and reads and checks the
  // client's whole reply.
  // 10 (standard output) or 11 (standard error) with the text's bytes.
  [[nodiscard]] int send_text(unsigned char code, const std::string& text);
  // 12 (echoed) or 13 (not echoed); *line gets the line bytes of reply 14.
  [[nodiscard]] int ask_line(unsigned char code, std::string* line);
  // 30; *is_set tells whether the variable is set, *value its value.
  [[nodiscard]] int get_env(const std::string& name, int* is_set,
                            std::string* value);
  // 32; *entries gets the bytes of reply 33 after its total (name, 0,
  // value, 0 per entry).
  [[nodiscard]] int get_environment(std::string* entries);
  // 35; *path gets the path without its final zero byte.
  [[nodiscard]] int get_cwd(std::string* path);
  // 40 with the file name ("-" is standard input); *contents gets the bytes.
  [[nodiscard]] int get_file(const std::string& name, std::string* contents);
  // As get_file, but the contents are only counted into *size, chunk by
  // chunk and without the size cap, so that benchmarks can move files of any
  // size the 4-byte field allows.
  [[nodiscard]] int get_file_counted(const std::string& name, uint32_t* size);
  // 20 with the status byte; the command loop ends.
  [[nodiscard]] int finish(unsigned char status);

  // --- Plain streams, for benchmarks that compare the client with a plain
  // TCP tool against the same receiver and sender.
  // Receives and drops bytes until the peer closes, the way get_file_counted
  // receives an upload; *total gets the count.
  [[nodiscard]] int discard_until_closed(uint64_t* total);

  const std::string& received() const { return received_; }
  size_t sent_count() const { return sent_; }
  const std::string& error() const { return error_; }

 private:
  int fail(const std::string& what);
  // Sends code, the field's length (4 bytes, little-endian) and the field
  // in one send.
  int send_with_field(unsigned char code, const std::string& field);
  int wait_readable(int timeout_ms);
  int receive_reply_code(unsigned char expected);
  int receive_zero_terminated(std::string* out);
  // Receives count bytes and drops them; they are not recorded either.
  int receive_discarded(uint64_t count);
  // Receives and drops up to count bytes; at end of stream returns 1 when
  // closed_is_end, else fails. *got counts what came.
  int drop_received(uint64_t count, bool closed_is_end, uint64_t* got);

  int fd_;
  int timeout_ms_ = SERVER_DEFAULT_TIMEOUT_MS;
  size_t send_limit_ = (size_t)-1;
  size_t sent_ = 0;
  unsigned char nonce_[SERVER_NONCE_BYTES] = {};
  std::string received_;
  std::string error_;
};

// Splits the entries of reply 33 at their zero bytes: name, value, name,
// value, ... (an entry without "=" gives one field).
std::vector<std::string> split_environment(const std::string& entries);

// Fills buf with count bytes from the system's random source. Returns 1, or
// 0 when it cannot be read.
[[nodiscard]] int random_bytes(unsigned char* buf, size_t count);

#endif  // DEVTOOLS_DEVSERVER_SERVER_PROTOCOL_H_
