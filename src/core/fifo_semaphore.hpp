// A counting semaphore for coroutines that serves waiters in the order they
// asked. Built on a thread-safe channel pre-filled with one token per permit:
// acquiring receives a token, releasing sends one back, and the channel hands
// returned tokens to its queued receivers first come, first served.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace selvaro {

class FifoSemaphore : public std::enable_shared_from_this<FifoSemaphore> {
 public:
  // Holds one permit until it goes away (or is released early).
  class Permit {
   public:
    Permit() = default;
    explicit Permit(std::shared_ptr<FifoSemaphore> owner) : owner_(std::move(owner)) {}
    Permit(Permit&&) noexcept = default;
    Permit& operator=(Permit&& other) noexcept {
      if (this != &other) {
        release();
        owner_ = std::move(other.owner_);
      }
      return *this;
    }
    ~Permit() { release(); }
    bool held() const { return owner_ != nullptr; }
    void release() {
      if (auto owner = std::exchange(owner_, nullptr)) owner->give_back();
    }

   private:
    std::shared_ptr<FifoSemaphore> owner_;
  };

  // Made with std::make_shared: permits keep the semaphore alive.
  // `stopping`, when given, is the runtime's shut-down flag: once it is set,
  // permits are no longer handed back, because the frames that release them
  // are being destroyed together with the receivers still queued.
  FifoSemaphore(const asio::any_io_executor& executor, std::size_t permits,
                const std::atomic<bool>* stopping = nullptr)
      : tokens_(executor, permits), stopping_(stopping) {
    for (std::size_t i = 0; i < permits; ++i) tokens_.try_send(asio::error_code{}, true);
  }

  // A free permit at once, or an empty one when none is free (then also
  // none is handed back while others wait: those go first).
  Permit try_acquire() {
    bool got = false;
    tokens_.try_receive([&got](asio::error_code, bool) { got = true; });
    return got ? Permit(shared_from_this()) : Permit();
  }

  // Waits (without holding a thread) until a permit is free.
  asio::awaitable<Permit> acquire() {
    co_await tokens_.async_receive(asio::use_awaitable);
    co_return Permit(shared_from_this());
  }

 private:
  void give_back() {
    if (stopping_ && stopping_->load()) return;
    tokens_.try_send(asio::error_code{}, true);
  }

  // The token carries a dummy value: a channel of plain void(error_code) does
  // not compile with this Asio version.
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> tokens_;
  const std::atomic<bool>* stopping_;
};

}  // namespace selvaro
