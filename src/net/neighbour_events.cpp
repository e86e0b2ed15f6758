#include "net/neighbour_events.hpp"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netlink/netlink.h>
#include <netlink/socket.h>
#include <sys/socket.h>

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>
#include <utility>

namespace selvaro {
namespace {

// A notification is under 200 bytes; the kernel writes at most a page per
// datagram to a group. Anything longer is cut and read as far as it goes.
constexpr std::size_t kNeighbourDatagramBytes = std::size_t{64} * 1024;

}  // namespace

void NeighbourEvents::SocketDeleter::operator()(nl_sock* socket) const {
  nl_socket_free(socket);  // also closes it
}

NeighbourEvents::NeighbourEvents(SocketPtr socket, asio::posix::stream_descriptor ready)
    : socket_(std::move(socket)), ready_(std::move(ready)), buffer_(kNeighbourDatagramBytes) {}

NeighbourEvents::~NeighbourEvents() = default;

std::optional<NeighbourEvents> NeighbourEvents::open(const asio::any_io_executor& executor,
                                                     std::string& why_not, int receive_buffer) {
  SocketPtr socket(nl_socket_alloc());
  if (!socket) {
    why_not = "no memory for a netlink socket";
    return std::nullopt;
  }
  // Notifications carry the kernel's own sequence numbers, not answers to
  // ours.
  nl_socket_disable_seq_check(socket.get());
  if (const int err = nl_connect(socket.get(), NETLINK_ROUTE); err < 0) {
    why_not = "netlink: ";
    why_not += nl_geterror(err);
    return std::nullopt;
  }
  if (const int err = nl_socket_add_membership(socket.get(), RTNLGRP_NEIGH); err < 0) {
    why_not = "netlink neighbour group: ";
    why_not += nl_geterror(err);
    return std::nullopt;
  }
  // A smaller buffer than asked for only makes overruns likelier; they are
  // reported.
  nl_socket_set_buffer_size(socket.get(), receive_buffer, 0);
  const int fd = ::fcntl(nl_socket_get_fd(socket.get()), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    why_not = "netlink socket: ";
    why_not += std::strerror(errno);
    return std::nullopt;
  }
  asio::posix::stream_descriptor ready(executor, fd);
  return NeighbourEvents(std::move(socket), std::move(ready));
}

void NeighbourEvents::drain(NeighbourBatch& batch) {
  for (std::size_t datagrams = 0; datagrams < kMaxDatagramsPerBatch; ++datagrams) {
    sockaddr_nl from{};
    socklen_t from_size = sizeof from;
    const ssize_t n = ::recvfrom(ready_.native_handle(), buffer_.data(), buffer_.size(),
                                 MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // The kernel dropped notifications; the socket reads on after it.
      if (errno == ENOBUFS) {
        batch.overrun = true;
        continue;
      }
      ended_ = true;
      batch.ended = true;
      return;
    }
    // Another process may send to our port; only the kernel's messages count.
    if (from.nl_family != AF_NETLINK || from.nl_pid != 0) continue;
    const auto events =
        parse_neighbour_datagram(std::span<const std::uint8_t>(buffer_.data(), std::size_t(n)));
    batch.events.insert(batch.events.end(), events.begin(), events.end());
  }
}

asio::awaitable<NeighbourBatch> NeighbourEvents::next() {
  NeighbourBatch batch;
  for (;;) {
    if (ended_ || !ready_.is_open()) {
      batch.ended = true;
      co_return batch;
    }
    drain(batch);
    if (!batch.events.empty() || batch.overrun || batch.ended) co_return batch;
    asio::error_code ec;
    co_await ready_.async_wait(asio::posix::stream_descriptor::wait_read,
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      ended_ = true;
      batch.ended = true;
      co_return batch;
    }
  }
}

void NeighbourEvents::cancel() {
  ended_ = true;
  ready_.cancel();
}

}  // namespace selvaro
