// A TCP service of a test's own: accepts on a listener on a thread of its
// own until it goes away (30 s at most), and hands each connection to a
// function.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "support/netns.hpp"

namespace selvaro::testing {

// Counts the connections it accepted.
class TcpService {
 public:
  TcpService(TcpListener listener, std::function<void(int)> serve)
      : listener_(std::move(listener)), serve_(std::move(serve)) {
    thread_ = std::thread([this] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!stop_ && std::chrono::steady_clock::now() < until) {
        pollfd p{listener_.fd(), POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        serve_(fd);
        ::close(fd);
      }
    });
  }
  ~TcpService() {
    stop_ = true;
    thread_.join();
  }
  int connections() const { return connections_; }

 private:
  TcpListener listener_;
  std::function<void(int)> serve_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace selvaro::testing
