// A port on 127.0.0.1 where nobody listens: a socket is bound to it but
// never listens, so a connection is refused, and the port stays taken for
// as long as the object lives.
#ifndef TESTING_UNUSED_PORT_POSIX_H_
#define TESTING_UNUSED_PORT_POSIX_H_

class unused_port {
 public:
  unused_port();
  ~unused_port();
  unused_port(const unused_port&) = delete;
  unused_port& operator=(const unused_port&) = delete;

  // The port, or 0 when none could be bound.
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

#endif  // TESTING_UNUSED_PORT_POSIX_H_
