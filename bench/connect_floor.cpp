// The floor for sequential port probing: a plain loop of nonblocking
// connect() + poll() per port, nothing else. The scan engine's port loop is
// measured against it side by side.
//
// usage: connect_floor ADDRESS FIRST_PORT LAST_PORT   (IPv4 address)
// Prints the number of ports that accepted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: connect_floor ADDRESS FIRST_PORT LAST_PORT\n");
    return 2;
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  if (::inet_pton(AF_INET, argv[1], &target.sin_addr) != 1) return 2;
  const long first = std::strtol(argv[2], nullptr, 10);
  const long last = std::strtol(argv[3], nullptr, 10);
  long open = 0;
  for (long port = first; port <= last; ++port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return 1;
    target.sin_port = htons(static_cast<unsigned short>(port));
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    if (rc < 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 250) == 1) {
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        rc = error == 0 ? 0 : -1;
      }
    }
    if (rc == 0) ++open;
    ::close(fd);
  }
  std::printf("%ld\n", open);
  return 0;
}
