#include "devtools/devserver/server_protocol.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cli/cipher/des.h"
#include "cli/cipher/fixed_iv.h"
#include "common/byte_order/little_endian.h"

namespace {

std::string describe_errno(const char* what) {
  return std::string(what) + ": " + strerror(errno);
}

// Reads the first four bytes; callers pass exactly four, taken from receive_exact.
uint32_t le32(const std::string& bytes) {
  return load_le32((const unsigned char*)bytes.data());
}

// DES-CBC decryption of a whole number of blocks with the fixed IV. The key
// gets odd parity first, as the client gives it before scheduling; a weak
// key is used like any other.
std::string decrypt_block(const unsigned char* key, const std::string& block) {
  unsigned char k[SERVER_KEY_BYTES];
  memcpy(k, key, sizeof k);
  fixParity(k, 0);
  unsigned char rounds[DES_ROUNDS][DES_ROUND_KEY_BYTES];
  des_schedule schedule;
  // The schedule's entries are set to the local rounds arrays, so the schedule is usable only
  // within this call.
  for (int i = 0; i < DES_ROUNDS; ++i) schedule[i] = rounds[i];
  keyScheduleUnchecked(k, 0, schedule);
  unsigned char iv[DES_BLOCK_BYTES];
  fixed_iv(iv);
  // receive_opening_request checks that the length is a multiple of 8 and at least 16 before
  // calling this, so CBC sees whole blocks.
  std::string plain(block.size(), '\0');
  cbcCrypt((const unsigned char*)block.data(), 0, (unsigned char*)&plain[0], 0,
           (int32_t)block.size(), schedule, iv, 0);
  return plain;
}

}  // namespace

int listener_open(server_listener* l, int port) {
  // SOCK_CLOEXEC keeps the listening socket out of any child process started with exec.
  l->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (l->fd < 0) return 0;
  int one = 1;
  // Lets a restarted server bind a port that an earlier run left in TIME_WAIT; the result is not
  // checked.
  setsockopt(l->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons((uint16_t)port);
  socklen_t len = sizeof addr;
  // getsockname reads back the port the kernel chose, which is the only way to learn it when port
  // is 0.
  if (bind(l->fd, (sockaddr*)&addr, sizeof addr) != 0 ||
      listen(l->fd, 64) != 0 ||
      getsockname(l->fd, (sockaddr*)&addr, &len) != 0) {
    // Closing on any failure leaves l->fd at -1, so a later listener_close does nothing.
    listener_close(l);
    return 0;
  }
  l->port = ntohs(addr.sin_port);
  return 1;
}

int listener_accept(server_listener* l, int timeout_ms, int* fd) {
  pollfd p = {l->fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  // Returns 0 both on a timeout and on a poll error other than EINTR.
  if (ready <= 0) return 0;
  int c = accept4(l->fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return 0;
  *fd = c;
  return 1;
}

void listener_close(server_listener* l) {
  if (l->fd >= 0) ::close(l->fd);
  l->fd = -1;
}

server_connection::server_connection(int fd) : fd_(fd) {}

server_connection::~server_connection() { close(); }

void server_connection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int server_connection::fail(const std::string& what) {
  // Only the first message is kept, so failures that follow from an earlier one do not hide its
  // cause.
  if (error_.empty()) error_ = what;
  return 0;
}

int server_connection::wait_readable(int timeout_ms) {
  pollfd p = {fd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return fail(describe_errno("poll"));
  if (ready == 0) return fail("timed out waiting for the client");
  return 1;
}

int server_connection::send_bytes(const std::string& bytes) {
  if (fd_ < 0) return fail("send on a closed connection");
  size_t allowed = bytes.size();
  bool cut = false;
  // The limit defaults to the largest size_t. Example: limit 10, 6 bytes already sent, 8 bytes
  // asked: allowed becomes 4, those 4 go out, then the connection closes and the call fails.
  if (send_limit_ - sent_ < allowed) {
    allowed = send_limit_ - sent_;
    cut = true;
  }
  size_t done = 0;
  while (done < allowed) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
    ssize_t n = send(fd_, bytes.data() + done, allowed - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(describe_errno("send"));
    done += (size_t)n;
    sent_ += (size_t)n;
  }
  // A cut also happens when allowed is 0, so a send made at the limit closes the connection
  // without sending anything.
  if (cut) {
    close();
    return fail("closed after " + std::to_string(sent_) + " bytes sent");
  }
  return 1;
}

int server_connection::send_u32(uint32_t value) {
  unsigned char bytes[4];
  store_le32(bytes, value);
  return send_bytes(std::string((const char*)bytes, 4));
}

int server_connection::receive_exact(size_t count, std::string* out) {
  out->clear();
  if (fd_ < 0) return fail("receive on a closed connection");
  // Read in pieces so that a client announcing more than it sends costs a
  // time-out, not memory.
  char buf[65536];
  while (out->size() < count) {
    if (!wait_readable(timeout_ms_)) return 0;
    size_t want = count - out->size();
    // Asks for no more than the bytes still missing, so the bytes of the next message stay in the
    // socket for the next call.
    ssize_t n = recv(fd_, buf, want < sizeof buf ? want : sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(describe_errno("recv"));
    if (n == 0) {
      return fail("client closed the connection after " +
                  std::to_string(received_.size()) + " bytes, " +
                  std::to_string(count - out->size()) + " still expected");
    }
    out->append(buf, (size_t)n);
    // received_ keeps every byte of the session in arrival order, across all calls.
    received_.append(buf, (size_t)n);
  }
  return 1;
}

int server_connection::receive_u32(uint32_t* value) {
  std::string bytes;
  if (!receive_exact(4, &bytes)) return 0;
  *value = le32(bytes);
  return 1;
}

int server_connection::wait_closed(int timeout_ms) {
  if (fd_ < 0) return fail("wait on a closed connection");
  char buf[4096];
  for (;;) {
    // Each wait here uses the timeout passed in, not timeout_ms_.
    if (!wait_readable(timeout_ms)) return 0;
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // A reset after the client's exit counts as closed as well.
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return 1;
    if (n < 0) return fail(describe_errno("recv"));
    // Bytes that arrive before the close are recorded, and the loop keeps reading.
    received_.append(buf, (size_t)n);
  }
}

int server_connection::receive_handshake() {
  std::string bytes;
  if (!receive_exact(2, &bytes)) return 0;
  if (bytes[0] != 1 || bytes[1] != 2) {
    return fail("handshake bytes are not 1, 2");
  }
  return 1;
}

int server_connection::send_nonce(const unsigned char* nonce) {
  // The copy in nonce_ is what receive_opening_request compares the decrypted block against.
  memcpy(nonce_, nonce, SERVER_NONCE_BYTES);
  return send_bytes(std::string((const char*)nonce_, SERVER_NONCE_BYTES));
}

int server_connection::send_random_nonce() {
  unsigned char nonce[SERVER_NONCE_BYTES];
  if (!random_bytes(nonce, sizeof nonce)) return fail("no random source");
  return send_nonce(nonce);
}

int server_connection::receive_zero_terminated(std::string* out) {
  out->clear();
  std::string byte;
  for (;;) {
    // Reads one byte at a time so that it never consumes bytes past the terminating zero.
    if (!receive_exact(1, &byte)) return 0;
    if (byte[0] == '\0') return 1;
    // Up to 256 bytes are accepted; the 257th non-zero byte fails.
    if (out->size() >= SERVER_MAX_FIELD_BYTES) {
      return fail("text field longer than " +
                  std::to_string(SERVER_MAX_FIELD_BYTES) + " bytes");
    }
    *out += byte;
  }
}

int server_connection::receive_opening_request(const unsigned char* key,
                                               opening_request_record* out) {
  *out = opening_request_record();
  if (!receive_u32(&out->total_length)) return 0;
  // The record's length counts from after the total_length field, so the measurement starts here.
  size_t start = received_.size();
  if (!receive_zero_terminated(&out->locale) ||
      !receive_zero_terminated(&out->charset) ||
      !receive_zero_terminated(&out->mode_flags)) {
    return 0;
  }
  std::string bytes;
  if (!receive_exact(2, &bytes)) return 0;
  out->block_length = load_le16((const unsigned char*)bytes.data());
  // The block is read in full before its length rules are checked further below.
  if (!receive_exact(out->block_length, &out->block)) return 0;
  uint32_t count;
  if (!receive_u32(&count)) return 0;
  // Counts above 2^31 turn negative after the cast and fail the range check.
  out->word_count = (int32_t)count;
  if (out->word_count < 0 || out->word_count > SERVER_MAX_WORDS) {
    return fail("word count " + std::to_string(out->word_count));
  }
  for (int32_t i = 0; i < out->word_count; ++i) {
    uint32_t length;
    if (!receive_u32(&length)) return 0;
    if ((int32_t)length < 0 || length > SERVER_MAX_PAYLOAD_BYTES) {
      return fail("word length " + std::to_string((int32_t)length));
    }
    std::string word;
    if (!receive_exact(length, &word)) return 0;
    out->words.push_back(word);
  }
  // Example: locale "C", charset "UTF-8", empty flags, a 16-byte block and no words give 2 + 6 + 1
  // + 2 + 16 + 4 = 31 bytes.
  out->record_bytes = (uint32_t)(received_.size() - start);
  if (out->record_bytes != out->total_length) {
    return fail("total_length " + std::to_string(out->total_length) +
                " but the record holds " + std::to_string(out->record_bytes) +
                " bytes");
  }

  size_t L = out->block_length;
  if (L < 16 || L % 8 != 0) {
    return fail("block length " + std::to_string(L) +
                " is not a multiple of 8 of at least 16");
  }
  out->plaintext = decrypt_block(key, out->block);
  // The earlier length check keeps plaintext at least 16 bytes long, so the 8 nonce bytes can be
  // read.
  if (memcmp(out->plaintext.data(), nonce_, SERVER_NONCE_BYTES) != 0) {
    return fail("credentials block does not begin with the nonce");
  }
  // The search for the zero byte starts after the nonce, so zero bytes inside the nonce are not
  // mistaken for the end of the text.
  size_t end = out->plaintext.find('\0', SERVER_NONCE_BYTES);
  if (end == std::string::npos) {
    return fail("credentials block has no zero byte after the text");
  }
  out->credentials =
      out->plaintext.substr(SERVER_NONCE_BYTES, end - SERVER_NONCE_BYTES);
  if (out->plaintext.find_first_not_of('\0', end) != std::string::npos) {
    return fail("credentials block padding is not all zeros");
  }
  size_t n = out->credentials.size();
  // The block must hold the nonce, the text and 1 to 8 zero bytes. Example: a text of 5 bytes
  // needs 16 (8 + 5 + 3 zeros), and a text of 8 bytes needs 24 (8 + 8 + 8 zeros).
  if (L != n - n % 8 + 16) {
    return fail("block length " + std::to_string(L) + " for a text of " +
                std::to_string(n) + " bytes");
  }
  // Splits at the first ":::", so the user never contains it but the password may.
  size_t colons = out->credentials.find(":::");
  if (colons == std::string::npos) return fail("credentials without :::");
  out->user = out->credentials.substr(0, colons);
  out->password = out->credentials.substr(colons + 3);
  return 1;
}

int server_connection::open_session(const unsigned char* key,
                                    opening_request_record* out) {
  // The && chain stops at the first step that fails.
  return receive_handshake() && send_random_nonce() &&
         receive_opening_request(key, out);
}

int server_connection::receive_reply_code(unsigned char expected) {
  std::string code;
  if (!receive_exact(1, &code)) return 0;
  if ((unsigned char)code[0] != expected) {
    return fail("reply code " + std::to_string((unsigned char)code[0]) +
                ", expected " + std::to_string(expected));
  }
  return 1;
}

// A command with its length-prefixed field goes out in one send. Sent
// field by field, the last small piece would wait for the acknowledgement
// of the one before (Nagle), which a client that is only reading delays by
// up to 40 ms: every such command would stall the session that long.
int server_connection::send_with_field(unsigned char code,
                                       const std::string& field) {
  std::string command(1, (char)code);
  unsigned char length[4];
  store_le32(length, (uint32_t)field.size());
  command.append((const char*)length, 4);
  command += field;
  return send_bytes(command);
}

int server_connection::send_text(unsigned char code, const std::string& text) {
  return send_with_field(code, text);
}

int server_connection::ask_line(unsigned char code, std::string* line) {
  uint32_t length;
  // The command goes out bare, without a length field.
  if (!send_bytes(std::string(1, (char)code)) ||
      !receive_reply_code(REPLY_LINE) || !receive_u32(&length)) {
    return 0;
  }
  // The client's line buffer holds 4096 bytes.
  if (length > 4096) return fail("line length " + std::to_string(length));
  // A length of 0 yields an empty line.
  return receive_exact(length, line);
}

int server_connection::get_env(const std::string& name, int* is_set,
                               std::string* value) {
  uint32_t count;
  value->clear();
  *is_set = 0;
  if (!send_with_field(CMD_GET_ENV, name) ||
      !receive_reply_code(REPLY_ENV) || !receive_u32(&count)) {
    return 0;
  }
  // A count of 0 means unset. A set variable, even an empty one, sends at least its zero byte, so
  // here bytes is never empty.
  if (count == 0) return 1;
  if (count > SERVER_MAX_PAYLOAD_BYTES) {
    return fail("variable length " + std::to_string(count));
  }
  std::string bytes;
  if (!receive_exact(count, &bytes)) return 0;
  if (bytes.back() != '\0') return fail("variable value without final zero");
  *is_set = 1;
  *value = bytes.substr(0, bytes.size() - 1);
  return 1;
}

int server_connection::get_environment(std::string* entries) {
  uint32_t total;
  entries->clear();
  if (!send_bytes(std::string(1, (char)CMD_GET_ENVIRONMENT)) ||
      !receive_reply_code(REPLY_ENVIRONMENT) || !receive_u32(&total)) {
    return 0;
  }
  if (total > SERVER_MAX_PAYLOAD_BYTES) {
    return fail("environment total " + std::to_string(total));
  }
  if (!receive_exact(total, entries)) return 0;
  // A total of 0 is an empty environment and is accepted.
  if (total > 0 && entries->back() != '\0') {
    return fail("environment without final zero");
  }
  return 1;
}

int server_connection::get_cwd(std::string* path) {
  uint32_t length;
  path->clear();
  if (!send_bytes(std::string(1, (char)CMD_GET_CWD)) ||
      !receive_reply_code(REPLY_CWD) || !receive_u32(&length)) {
    return 0;
  }
  // The path must include at least its final zero byte, and may be at most 4096 bytes long (256 *
  // 16).
  if (length == 0 || length > SERVER_MAX_FIELD_BYTES * 16) {
    return fail("directory length " + std::to_string(length));
  }
  std::string bytes;
  if (!receive_exact(length, &bytes)) return 0;
  if (bytes.back() != '\0') return fail("directory without final zero");
  *path = bytes.substr(0, bytes.size() - 1);
  return 1;
}

int server_connection::get_file(const std::string& name,
                                std::string* contents) {
  uint32_t size;
  contents->clear();
  if (!send_with_field(CMD_GET_FILE, name) ||
      !receive_reply_code(REPLY_FILE) || !receive_u32(&size)) {
    return 0;
  }
  if (size > SERVER_MAX_PAYLOAD_BYTES) {
    return fail("file size " + std::to_string(size));
  }
  // A size of 0 leaves contents empty.
  return receive_exact(size, contents);
}

int server_connection::get_file_counted(const std::string& name,
                                        uint32_t* size) {
  if (!send_with_field(CMD_GET_FILE, name) ||
      !receive_reply_code(REPLY_FILE) || !receive_u32(size)) {
    return 0;
  }
  // The announced size is not capped here. The bytes are dropped and not recorded in received_.
  return receive_discarded(*size);
}

int server_connection::receive_discarded(uint64_t count) {
  uint64_t got = 0;
  return drop_received(count, false, &got);
}

int server_connection::discard_until_closed(uint64_t* total) {
  *total = 0;
  // With UINT64_MAX as the count, only the end of the stream or a failure ends the loop.
  return drop_received(UINT64_MAX, true, total);
}

int server_connection::drop_received(uint64_t count, bool closed_is_end,
                                     uint64_t* got) {
  if (fd_ < 0) return fail("receive on a closed connection");
  // A 256 KiB buffer, on the stack, for each call.
  char buf[1 << 18];
  while (count > 0) {
    // Waits only when nothing is there yet: a bulk upload mostly finds data.
    ssize_t n = recv(fd_, buf, count < sizeof buf ? count : sizeof buf,
                     MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Even discard_until_closed fails when the peer stays silent for longer than timeout_ms_.
      if (!wait_readable(timeout_ms_)) return 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(describe_errno("recv"));
    if (n == 0) {
      return closed_is_end
                 ? 1
                 : fail("client closed the connection during an upload");
    }
    count -= (uint64_t)n;
    *got += (uint64_t)n;
  }
  return 1;
}

int server_connection::finish(unsigned char status) {
  // The command code and status byte go out together in a single send.
  return send_bytes(std::string{(char)CMD_END, (char)status});
}

std::vector<std::string> split_environment(const std::string& entries) {
  std::vector<std::string> fields;
  size_t start = 0;
  // Example: "HOME\0/root\0" gives "HOME" and "/root". A last field without a zero is kept,
  // adjacent zeros give an empty field, and empty input gives no fields.
  while (start < entries.size()) {
    size_t end = entries.find('\0', start);
    if (end == std::string::npos) end = entries.size();
    fields.push_back(entries.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

int random_bytes(unsigned char* buf, size_t count) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(fd, buf + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // A read error or an end of file stops the loop, and the count check below then returns 0.
    if (n <= 0) break;
    done += (size_t)n;
  }
  ::close(fd);
  return done == count;
}
