// readsock, writesock and the 32-bit helpers against a real loopback peer.
#include "cli/conversation/socket_io.h"

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cli/com/debug_log.h"
#include "testing/debug_log_capture.h"
#include "testing/environment.h"
#include "testing/files.h"
#include "testing/loopback.h"
#include "testing/process.h"
#include "testing/settings.h"

namespace conversation_test {
namespace {

TEST(Readsock, GathersPiecesIntoOneCount) {
  captured_debug_log log;
  ASSERT_TRUE(log.ok());
  char got[6] = {0};
  int result = -1;
  converse(
      [](peer_link& peer) {
        peer.send("ab");
        // Most likely a receive of its own; the check below does not rely
        // on how the stream is cut.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.send("cde");
      },
      [&](plat_socket s) { result = readsock(s, got, 5); });
  EXPECT_EQ(result, 5);
  EXPECT_STREQ(got, "abcde");

  // Each partial receive is logged with what it brought and what is left;
  // the numbers must add up to the count.
  std::string text = log.text();
  int remaining = 5;
  size_t at = 0;
  const std::string marker = "partial read of ";
  while ((at = text.find(marker, at)) != std::string::npos) {
    int got_now = 0, left = 0;
    ASSERT_EQ(sscanf(text.c_str() + at,
                     "partial read of %d bytes, %d remaining", &got_now, &left),
              2)
        << text;
    EXPECT_EQ(got_now + left, remaining) << text;
    EXPECT_GT(left, 0) << text;
    EXPECT_NE(text.find("::method=readsock ::loggername=tarvo", at),
              std::string::npos)
        << text;
    remaining = left;
    at += marker.size();
  }
}

TEST(Readsock, CountOfZeroOrLessReceivesNothing) {
  char got[2] = {0};
  int zero = -1, negative = 0;
  converse([](peer_link& peer) { peer.send("x"); },
           [&](plat_socket s) {
             zero = readsock(s, got, 0);
             negative = readsock(s, got, -4);
             readsock(s, got, 1);
           });
  EXPECT_EQ(zero, 0);
  EXPECT_EQ(negative, -4);
  EXPECT_STREQ(got, "x");  // the byte was still there for the real read
}

TEST(SocketIntegers, LittleEndianWhateverTheHost) {
  int values[3] = {0, 0, 0};
  converse(
      [&](peer_link& peer) {
        peer.send(std::string("\xFE\xFF\xFF\xFF", 4));
        peer.send(std::string("\x00\x00\x00\x80", 4));
        peer.send(std::string("\x01\x02\x03\x04", 4));
      },
      [&](plat_socket s) {
        for (int& v : values) v = readsock_i32(s);
      });
  EXPECT_EQ(values[0], -2);
  EXPECT_EQ(values[1], INT32_MIN);
  EXPECT_EQ(values[2], 0x04030201);
}

// The ends of the run: the process exits, so each runs in a child.
TEST(SocketIoDeathTest, ClosedConnectionIsFatal125) {
  auto run = [] {
    converse([](peer_link& peer) { peer.send("ab"); },
             [](plat_socket s) {
               char buf[5];
               readsock(s, buf, 5);
               exit(99);  // not reached
             });
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(125), "QAFNLS119");
}

TEST(SocketIoDeathTest, SendToClosedPeerIsFatal125NotASignal) {
  auto run = [] {
    converse([](peer_link&) {},
             [](plat_socket s) {
               // Wait until the peer's close has arrived, then send until
               // the connection's reset shows.
               char byte;
               if (plat_recv(s, &byte, 1) != 0) exit(98);
               static const char data[1000] = {0};
               for (int i = 0; i < 1000; ++i) {
                 writesock(s, data, sizeof data);
                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
               }
               exit(99);  // never failed
             });
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(125), "QAFNLS118");
}

}  // namespace
}  // namespace conversation_test
