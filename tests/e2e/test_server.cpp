/*
 * Runs one test's server thread. The constructor opens the listener and a wake pipe, then starts
 * serve, which polls both, runs the script on the first client, and keeps that connection's bytes
 * and error. finish wakes the poll, joins the thread and closes the listener.
 */
#include "tests/e2e/test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

test_server::test_server(server_script script, int port, int time_limit_ms) {
  // On failure no thread starts and port_ stays 0, so listening() is false.
  if (!listener_open(&listener_, port) || pipe2(wake_, O_CLOEXEC) != 0) {
    listener_close(&listener_);
    return;
  }
  port_ = listener_.port;
  thread_ =
      std::thread(&test_server::serve, this, std::move(script), time_limit_ms);
}

test_server::~test_server() {
  finish();
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

void test_server::finish() {
  if (wake_[1] >= 0) {
    char byte = 1;
    ssize_t ignored = write(wake_[1], &byte, 1);
    (void)ignored;
  }
  if (thread_.joinable()) thread_.join();
  listener_close(&listener_);
}

void test_server::serve(server_script script, int time_limit_ms) {
  pollfd fds[2] = {{listener_.fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  // A wake byte from finish() ends this wait with no client accepted.
  int ready = poll(fds, 2, time_limit_ms);
  int fd;
  if (ready <= 0 || !(fds[0].revents & POLLIN) ||
      !listener_accept(&listener_, 0, &fd)) {
    error_ = ready == 0 ? "no client within the time limit" : "no client";
    return;
  }
  // One client per test: later ones are refused.
  listener_close(&listener_);
  connected_ = true;
  server_connection c(fd);
  script(c);
  received_ = c.received();
  error_ = c.error();
}
