#include "net/tcp_probe.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <variant>

#include "core/unique_fd.hpp"
#include "net/sockaddr.hpp"

namespace selvaro {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::microseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

// A socket connected to itself: the kernel picked the destination port as
// the source port of a connect to a local address (possible whenever the port
// lies in the ephemeral range), and the SYN met itself. Nobody listens there.
bool connected_to_itself(int fd) {
  asio::ip::tcp::endpoint local, remote;
  auto local_size = static_cast<socklen_t>(local.capacity());
  auto remote_size = static_cast<socklen_t>(remote.capacity());
  if (::getsockname(fd, local.data(), &local_size) != 0 ||
      ::getpeername(fd, remote.data(), &remote_size) != 0) {
    return false;
  }
  local.resize(local_size);
  remote.resize(remote_size);
  return local == remote;
}

// The outcome of a finished nonblocking connect: true when it stood, to a
// peer other than the socket itself.
bool connected(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 &&
         !connected_to_itself(fd);
}

}  // namespace

TcpAttempt begin_tcp_connect(const asio::ip::address& address, std::uint16_t port) {
  // An IPv4 host written as IPv6 is reached over IPv4.
  const asio::ip::tcp::endpoint endpoint(unmapped(address), port);
  TcpAttempt attempt;
  attempt.v6 = endpoint.address().is_v6();
  attempt.start = Clock::now();
  UniqueFd fd(
      ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    attempt.no_descriptor = descriptors_exhausted(errno);
    attempt.answer.emplace(std::nullopt);
    return attempt;
  }
  if (::connect(fd.get(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0) {
    if (connected_to_itself(fd.get())) {
      attempt.answer.emplace(std::nullopt);
    } else {
      attempt.answer.emplace(since(attempt.start));
    }
    return attempt;
  }
  if (errno != EINPROGRESS) {  // refused at once, unreachable, …
    attempt.answer.emplace(std::nullopt);
    return attempt;
  }
  // Over loopback the answer has usually been handled before connect()
  // returned; a zero-time poll sees it without the reactor.
  pollfd ready{fd.get(), POLLOUT, 0};
  if (::poll(&ready, 1, 0) > 0) {
    // An error flag is a refusal or an unreachable host: no need to ask which.
    if (!(ready.revents & (POLLERR | POLLHUP)) && connected(fd.get())) {
      attempt.answer.emplace(since(attempt.start));
    } else {
      attempt.answer.emplace(std::nullopt);
    }
    return attempt;
  }
  attempt.fd = std::move(fd);
  return attempt;
}

asio::awaitable<std::optional<std::chrono::microseconds>> finish_tcp_connect(
    TcpAttempt& attempt, std::chrono::milliseconds deadline) {
  if (!attempt.pending()) co_return *attempt.answer;
  using namespace asio::experimental::awaitable_operators;
  const auto executor = co_await asio::this_coro::executor;
  asio::error_code error;
  asio::ip::tcp::socket socket(executor);
  socket.assign(attempt.v6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), attempt.fd.get(), error);
  if (error) co_return std::nullopt;
  attempt.fd.release();  // the socket owns it now
  asio::steady_timer timer(executor, attempt.start + deadline);
  asio::error_code wait_error, timer_error;
  // Whichever finishes first cancels the other.
  const auto winner =
      co_await (socket.async_wait(asio::socket_base::wait_write,
                                  asio::redirect_error(asio::use_awaitable, wait_error)) ||
                timer.async_wait(asio::redirect_error(asio::use_awaitable, timer_error)));
  if (winner.index() != 0 || wait_error || !connected(socket.native_handle()))
    co_return std::nullopt;
  co_return since(attempt.start);
}

asio::awaitable<ProbeResult> tcp_connect_elapsed(asio::ip::address address, std::uint16_t port,
                                                 std::chrono::milliseconds deadline) {
  TcpAttempt attempt = begin_tcp_connect(address, port);
  if (attempt.no_descriptor) co_return ProbeResult::out_of_descriptors();
  if (!attempt.pending()) co_return ProbeResult{*attempt.answer};
  co_return ProbeResult{co_await finish_tcp_connect(attempt, deadline)};
}

asio::awaitable<std::optional<Millis>> tcp_connect_ms(asio::ip::address address, std::uint16_t port,
                                                      std::chrono::milliseconds deadline) {
  const ProbeResult probe = co_await tcp_connect_elapsed(address, port, deadline);
  if (!probe.answer) co_return std::nullopt;
  co_return static_cast<Millis>(
      std::chrono::duration_cast<std::chrono::milliseconds>(*probe.answer).count());
}

}  // namespace selvaro
