// The floor for a whole-process client run: the smallest program that makes
// the same exchange as `tarvo exit 0` (handshake, nonce, encrypted opening
// request, then server commands until the end command). It skips everything
// tarvo does around the exchange: options, settings, messages. Built for
// Linux and for Windows (the Wine comparison, bench/wine_bench.sh), with
// each system's own socket calls.
//
// With --lookups (Linux only) it first makes the system lookups that tarvo
// cannot skip, and sends what they find: the terminal's codeset
// (setlocale(LC_CTYPE, "") and nl_langinfo(CODESET)) and the account's name
// (getpwuid of the effective user) with the host name (uname). Compared
// with the plain floor it measures what those lookups cost on their own;
// compared with tarvo, what tarvo spends beyond them.
//
//   floor_client <port> <key file> [--lookups]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <winsock2.h>
using socket_handle = SOCKET;
constexpr int SEND_FLAGS = 0;
#else
#include <arpa/inet.h>
#include <langinfo.h>
#include <locale.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <sys/socket.h>
#include <unistd.h>
using socket_handle = int;
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#define closesocket close
#endif

#include <string>

#include "cli/cipher/des.h"
#include "cli/cipher/fixed_iv.h"

namespace {

bool read_exact(socket_handle fd, void* buf, size_t n) {
  char* p = (char*)buf;
  while (n > 0) {
    const int r = (int)recv(fd, p, (int)n, 0);
    if (r <= 0) return false;
    p += r;
    n -= (size_t)r;
  }
  return true;
}

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += (char)(v >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
  const bool lookups = argc == 4 && strcmp(argv[3], "--lookups") == 0;
  if (argc != 3 && !lookups) {
    fprintf(stderr, "usage: floor_client <port> <key file> [--lookups]\n");
    return 2;
  }
  std::string charset = "Cp850";
  std::string user = "floor";
  if (lookups) {
#ifdef _WIN32
    fprintf(stderr, "floor_client: --lookups is for Linux\n");
    return 2;
#else
    setlocale(LC_CTYPE, "");
    charset = nl_langinfo(CODESET);
    const passwd* account = getpwuid(geteuid());
    utsname host;
    if (account == nullptr || uname(&host) != 0) return 4;
    // As tarvo names the account: the host name up to its first dot, a
    // backslash and the user name.
    std::string domain = host.nodename;
    domain = domain.substr(0, domain.find('.'));
    user = domain + "\\" + account->pw_name;
#endif
  }
  unsigned char key[8];
  FILE* kf = fopen(argv[2], "rb");
  if (!kf || fread(key, 1, 8, kf) != 8) return 3;
  fclose(kf);

#ifdef _WIN32
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 125;
  const socket_handle fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd == INVALID_SOCKET) return 125;
#else
  const socket_handle fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 125;
#endif
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons((uint16_t)atoi(argv[1]));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (sockaddr*)&addr, sizeof addr) != 0) return 125;
  const char hello[2] = {1, 2};
  send(fd, hello, 2, SEND_FLAGS);

  // The nonce, then "<user>:::" (an empty password), zeros to the block
  // length the server expects for a text of that size.
  const std::string credentials = user + ":::";
  const size_t block_bytes = credentials.size() - credentials.size() % 8 + 16;
  if (block_bytes > 0xFFFF) return 4;
  std::string plain(block_bytes, '\0');
  if (!read_exact(fd, &plain[0], 8)) return 125;
  plain.replace(8, credentials.size(), credentials);
  std::string block(block_bytes, '\0');
  unsigned char blocks[DES_ROUNDS][DES_ROUND_KEY_BYTES];
  unsigned char* schedule[DES_ROUNDS];
  for (int i = 0; i < DES_ROUNDS; ++i) schedule[i] = blocks[i];
  fixParity(key, 0);
  keyScheduleUnchecked(key, 0, schedule);
  unsigned char iv[8];
  fixed_iv(iv);
  cbcCrypt((unsigned char*)&plain[0], 0, (unsigned char*)&block[0], 0,
           (int)block_bytes, schedule, iv, 1);

  const std::string locale = "en", flags = "NOTSENSITIVE", word1 = "exit",
                    word2 = "0";
  std::string body;
  body += locale + '\0' + charset + '\0' + flags + '\0';
  body += (char)(block_bytes & 0xFF);
  body += (char)(block_bytes >> 8);
  body += block;
  put_u32(body, 2);
  put_u32(body, (uint32_t)word1.size());
  body += word1;
  put_u32(body, (uint32_t)word2.size());
  body += word2;
  std::string record;
  put_u32(record, (uint32_t)body.size());
  record += body;
  send(fd, record.data(), (int)record.size(), SEND_FLAGS);

  // Serve until the end command; the trivial command sends nothing else.
  for (;;) {
    unsigned char code;
    if (!read_exact(fd, &code, 1)) return 125;
    if (code == 20) {
      signed char status;
      if (!read_exact(fd, &status, 1)) return 125;
      closesocket(fd);
      return status;
    }
    if (code == 10 || code == 11) {
      unsigned char len[4];
      if (!read_exact(fd, len, 4)) return 125;
      uint32_t n = len[0] | len[1] << 8 | len[2] << 16 | (uint32_t)len[3] << 24;
      std::string text(n, '\0');
      if (!read_exact(fd, &text[0], n)) return 125;
      fwrite(text.data(), 1, n, code == 10 ? stdout : stderr);
      continue;
    }
    return 2;
  }
}
