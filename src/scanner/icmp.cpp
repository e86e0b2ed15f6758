#include "scanner/icmp.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "scanner/unique_fd.hpp"

namespace selvaro {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReceiveBufferSize = 1024;
// Clamps absurd timeouts so that the deadline arithmetic cannot overflow.
constexpr std::uint64_t kMaxTimeoutMs = std::uint64_t{1} << 40;

// Waits until `fd` is readable or `deadline` passes; true when readable.
bool wait_readable(int fd, Clock::time_point deadline) {
  const auto remaining = deadline - Clock::now();
  if (remaining <= Clock::duration::zero()) return false;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
  timespec limit{};
  limit.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  limit.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  pollfd p{fd, POLLIN, 0};
  const int n = ::ppoll(&p, 1, &limit, nullptr);
  return n > 0;  // 0: time is up; -1 (EINTR and the like): the caller's loop re-checks the clock
}

}  // namespace

std::uint16_t internet_checksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2)
    sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  if (i < bytes.size()) sum += static_cast<std::uint32_t>(bytes[i] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

std::array<std::uint8_t, kEchoRequestSize> make_echo_request() {
  std::array<std::uint8_t, kEchoRequestSize> message{};
  message[0] = 8;  // echo request; code, identifier, sequence and data stay zero
  const std::uint16_t checksum = internet_checksum(message);
  message[2] = static_cast<std::uint8_t>(checksum >> 8);
  message[3] = static_cast<std::uint8_t>(checksum & 0xFF);
  return message;
}

std::optional<Millis> ping_icmp(const asio::ip::address& address, std::uint64_t timeout_ms) {
  const auto elapsed = ping_icmp_elapsed(address, timeout_ms);
  if (!elapsed) return std::nullopt;
  return static_cast<Millis>(std::chrono::duration_cast<std::chrono::milliseconds>(*elapsed).count());
}

std::optional<std::chrono::microseconds> ping_icmp_elapsed(const asio::ip::address& address,
                                                           std::uint64_t timeout_ms) {
  // The socket speaks IPv4 only; an IPv6 target could never be reached by it.
  if (!address.is_v4()) return std::nullopt;

  UniqueFd socket(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (!socket) return std::nullopt;  // typically no raw-socket privilege
  const int buffer_size = static_cast<int>(kReceiveBufferSize);
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof buffer_size);

  const auto message = make_echo_request();
  sockaddr_in target{};
  target.sin_family = AF_INET;
  const auto target_bytes = address.to_v4().to_bytes();
  std::memcpy(&target.sin_addr, target_bytes.data(), target_bytes.size());

  // A raw socket sees every ICMP datagram the machine receives. Connected,
  // the kernel hands it only those from the target, so other traffic cannot
  // fill its buffer and push the answer out.
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) < 0) {
    return std::nullopt;
  }
  const auto start = Clock::now();
  if (::send(socket.get(), message.data(), message.size(), 0) < 0) return std::nullopt;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(std::min(timeout_ms, kMaxTimeoutMs));

  std::array<std::uint8_t, kReceiveBufferSize> buffer{};
  while (Clock::now() < deadline) {
    if (!wait_readable(socket.get(), deadline)) continue;
    sockaddr_in source{};
    socklen_t source_size = sizeof source;
    const auto received = ::recvfrom(socket.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&source), &source_size);
    if (received < 0) continue;  // receive errors are skipped
    // Any ICMP datagram from the target counts, whatever its type.
    if (source.sin_family == AF_INET &&
        std::memcmp(&source.sin_addr, target_bytes.data(), target_bytes.size()) == 0) {
      return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    }
  }
  return std::nullopt;
}

}  // namespace selvaro
