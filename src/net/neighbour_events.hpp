// A passive watch of the kernel's neighbour table: the notifications of the
// RTNLGRP_NEIGH group, which the kernel sends whenever an entry is made,
// changes state or hardware address, or is deleted. Sends nothing on the
// network; any user may listen (no capability needed).
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/neighbour_message.hpp"

struct nl_sock;

namespace selvaro {

// What one wake of the watch brought.
struct NeighbourBatch {
  std::vector<NeighbourEvent> events;  // in the kernel's order
  // The socket's buffer overflowed and the kernel dropped notifications:
  // the events say nothing about what was lost, so the table is to be read
  // again (NeighbourLookup::all). The events after the overrun are kept.
  bool overrun = false;
  // The watch is over: the wait was cancelled or the socket failed. Further
  // calls of next() end at once.
  bool ended = false;
};

// Owns a netlink socket that has joined the neighbour group. The watch
// idles in the reactor until the kernel writes to the socket: no timer, no
// polling.
class NeighbourEvents {
 public:
  // The socket's receive buffer asked for. The kernel caps it at
  // net.core.rmem_max; a burst of a few thousand changes fits in the default.
  static constexpr int kReceiveBuffer = 1 << 20;
  // The datagrams one call of next() reads at most before it returns: the
  // rest stay queued and the next call takes them without waiting.
  static constexpr std::size_t kMaxDatagramsPerBatch = 256;

  // Joins the group in the calling thread's network namespace; the events
  // are those of that namespace. Null, with the reason, on failure.
  static std::optional<NeighbourEvents> open(const asio::any_io_executor& executor,
                                             std::string& why_not,
                                             int receive_buffer = kReceiveBuffer);

  NeighbourEvents(NeighbourEvents&&) noexcept = default;
  NeighbourEvents& operator=(NeighbourEvents&&) noexcept = default;
  NeighbourEvents(const NeighbourEvents&) = delete;
  NeighbourEvents& operator=(const NeighbourEvents&) = delete;
  ~NeighbourEvents();

  // Waits until the kernel has sent something and returns all that is
  // queued (up to kMaxDatagramsPerBatch datagrams): at least one event, an
  // overrun, or the end. One caller at a time, on the executor given to
  // open(); the object outlives the wait.
  asio::awaitable<NeighbourBatch> next();

  // Ends a pending next() (its batch says `ended`), and every later one.
  // Not beside a running next() on another thread: post it to the
  // executor given to open() (the serial one, or a strand of the workers').
  void cancel();

 private:
  struct SocketDeleter {
    void operator()(nl_sock* socket) const;
  };
  using SocketPtr = std::unique_ptr<nl_sock, SocketDeleter>;

  NeighbourEvents(SocketPtr socket, asio::posix::stream_descriptor ready);
  // Reads what is queued without waiting, into `batch`.
  void drain(NeighbourBatch& batch);

  SocketPtr socket_;
  // A duplicate of the socket's descriptor: the reactor's handle, closed by
  // itself; the netlink socket closes the original.
  asio::posix::stream_descriptor ready_;
  std::vector<std::uint8_t> buffer_;
  bool ended_ = false;
};

}  // namespace selvaro
