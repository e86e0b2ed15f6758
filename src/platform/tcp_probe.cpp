#include "platform/tcp_probe.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <variant>

namespace selvaro {

asio::awaitable<std::optional<std::chrono::microseconds>> tcp_connect_elapsed(
    asio::ip::address address, std::uint16_t port, std::chrono::milliseconds deadline) {
  using namespace asio::experimental::awaitable_operators;
  const auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::socket socket(executor);
  asio::steady_timer timer(executor, deadline);
  asio::error_code connect_error, timer_error;
  const asio::ip::tcp::endpoint endpoint(address, port);
  const auto start = std::chrono::steady_clock::now();
  // Whichever finishes first cancels the other.
  const auto winner = co_await (
      socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, connect_error)) ||
      timer.async_wait(asio::redirect_error(asio::use_awaitable, timer_error)));
  if (winner.index() != 0 || connect_error) co_return std::nullopt;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  asio::error_code ignored;
  socket.close(ignored);
  co_return std::chrono::duration_cast<std::chrono::microseconds>(elapsed);
}

asio::awaitable<std::optional<Millis>> tcp_connect_ms(asio::ip::address address, std::uint16_t port,
                                                      std::chrono::milliseconds deadline) {
  const auto elapsed = co_await tcp_connect_elapsed(address, port, deadline);
  if (!elapsed) co_return std::nullopt;
  co_return static_cast<Millis>(
      std::chrono::duration_cast<std::chrono::milliseconds>(*elapsed).count());
}

}  // namespace selvaro
