#include "net/icmp.hpp"

#include <linux/filter.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/ip/icmp.hpp>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "core/unique_fd.hpp"
#include "net/sockaddr.hpp"

namespace selvaro {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReceiveBufferSize = 1024;
// Clamps absurd timeouts so that the deadline arithmetic cannot overflow.
constexpr std::uint64_t kMaxTimeoutMs = std::uint64_t{1} << 40;

// Reads and drops whatever waits in the socket's receive queue. Until its
// buffer was made small the queue could grow to hundreds of datagrams.
void discard_queued(int fd) {
  std::array<std::uint8_t, kReceiveBufferSize> buffer{};
  // Nothing new gets in once filtered and connected; the bound is a safety net.
  for (int i = 0; i < 100'000; ++i) {
    if (::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) < 0) return;
  }
}

// Lets only datagrams from `target` into a raw IPv4 socket's queue. A raw
// socket sees the IP header, whose source address is at byte 12.
void accept_only_from(int fd, const asio::ip::address_v4& target) {
  std::array<sock_filter, 4> code{{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 12),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, target.to_uint(), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
      BPF_STMT(BPF_RET | BPF_K, 0),
  }};
  const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

// Same family and address bytes; an IPv6 scope does not tell hosts apart here.
bool same_host(const asio::ip::address& a, const asio::ip::address& b) {
  if (a.is_v4() && b.is_v4()) return a.to_v4() == b.to_v4();
  if (a.is_v6() && b.is_v6()) return a.to_v6().to_bytes() == b.to_v6().to_bytes();
  return false;
}

std::uint16_t word_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// The tag into an echo request or reply: identifier, sequence, cookie.
void put_tag(std::span<std::uint8_t> message, const EchoTag& tag) {
  message[4] = static_cast<std::uint8_t>(tag.identifier >> 8);
  message[5] = static_cast<std::uint8_t>(tag.identifier & 0xFF);
  message[6] = static_cast<std::uint8_t>(tag.sequence >> 8);
  message[7] = static_cast<std::uint8_t>(tag.sequence & 0xFF);
  std::copy(tag.cookie.begin(), tag.cookie.end(), message.begin() + 8);
}

// The header of an echo message (at least 8 bytes) names the tag's request.
bool same_request(std::span<const std::uint8_t> echo, const EchoTag& tag, bool match_identifier) {
  return (!match_identifier || word_at(echo, 4) == tag.identifier) &&
         word_at(echo, 6) == tag.sequence;
}

// ICMP error types whose body quotes the offending datagram.
bool is_error_v4(std::uint8_t type) {
  return type == 3 || type == 4 || type == 5 || type == 11 || type == 12;
}

// The request quoted by an error message: IPv4 header of the quoted datagram
// (any length), then at least the first 8 bytes of our ICMP request.
bool quotes_request_v4(std::span<const std::uint8_t> quoted, const EchoTag& tag,
                       bool match_identifier) {
  if (quoted.size() < 20 || quoted[0] >> 4 != 4 || quoted[9] != IPPROTO_ICMP) return false;
  const std::size_t header = std::size_t{quoted[0] & 0x0Fu} * 4;
  if (header < 20 || quoted.size() < header + 8) return false;
  const auto echo = quoted.subspan(header);
  return echo[0] == 8 && same_request(echo, tag, match_identifier);
}

// The same for IPv6: a 40-byte header whose next header is ICMPv6 (our
// request carries no extension headers).
bool quotes_request_v6(std::span<const std::uint8_t> quoted, const EchoTag& tag,
                       bool match_identifier) {
  constexpr std::size_t kHeader = 40;
  if (quoted.size() < kHeader + 8 || quoted[0] >> 4 != 6 || quoted[6] != IPPROTO_ICMPV6) {
    return false;
  }
  const auto echo = quoted.subspan(kHeader);
  return echo[0] == ICMP6_ECHO_REQUEST && same_request(echo, tag, match_identifier);
}

// The ICMP message of a datagram read from a raw IPv4 socket, which hands
// over the IP header too.
std::span<const std::uint8_t> strip_ipv4_header(std::span<const std::uint8_t> datagram) {
  if (datagram.empty()) return {};
  const std::size_t header = std::size_t{datagram[0] & 0x0Fu} * 4;
  if (header < 20 || datagram.size() < header) return {};
  return datagram.subspan(header);
}

}  // namespace

EchoSocket open_echo_socket(bool v6) {
  const int family = v6 ? AF_INET6 : AF_INET;
  const int protocol = v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
  UniqueFd raw(::socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol));
  if (raw) return {std::move(raw), true};
  if (descriptors_exhausted(errno)) return {UniqueFd(), false, true};
  UniqueFd echo(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol));
  const bool exhausted = !echo && descriptors_exhausted(errno);
  return {std::move(echo), false, exhausted};
}

void pass_only_answers_v6(int fd) {
  icmp6_filter filter{};
  ICMP6_FILTER_SETBLOCKALL(&filter);
  for (int type = 0; type < 128; ++type) ICMP6_FILTER_SETPASS(type, &filter);
  ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
  ::setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
}

bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline) {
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

EchoTag random_echo_tag() {
  std::array<std::uint8_t, 12> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) !=
      static_cast<ssize_t>(bytes.size())) {
    // Not seeded yet, so early after boot: the clock still tells probes apart.
    auto ticks = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
    for (auto& b : bytes) {
      b = static_cast<std::uint8_t>(ticks);
      ticks = ticks >> 8 | ticks << 56;
    }
  }
  EchoTag tag;
  tag.identifier = word_at(bytes, 0);
  tag.sequence = word_at(bytes, 2);
  std::copy(bytes.begin() + 4, bytes.end(), tag.cookie.begin());
  return tag;
}

bool answers_echo(std::span<const std::uint8_t> message, bool v6, const EchoTag& tag,
                  bool match_identifier) {
  if (message.size() < 8) return false;
  const std::uint8_t type = message[0];
  const std::uint8_t reply = v6 ? ICMP6_ECHO_REPLY : 0;
  if (type == reply) {
    return message.size() >= 8 + tag.cookie.size() &&
           same_request(message, tag, match_identifier) &&
           std::equal(tag.cookie.begin(), tag.cookie.end(), message.begin() + 8);
  }
  // Errors quote the datagram that caused them after their 8-byte header.
  if (v6) return type < 128 && quotes_request_v6(message.subspan(8), tag, match_identifier);
  return is_error_v4(type) && quotes_request_v4(message.subspan(8), tag, match_identifier);
}

std::uint16_t internet_checksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2)
    sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  if (i < bytes.size()) sum += static_cast<std::uint32_t>(bytes[i] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

std::array<std::uint8_t, kEchoRequestSize> make_echo_request(const EchoTag& tag) {
  std::array<std::uint8_t, kEchoRequestSize> message{};
  message[0] = 8;  // echo request; code and the data after the cookie stay zero
  put_tag(message, tag);
  const std::uint16_t checksum = internet_checksum(message);
  message[2] = static_cast<std::uint8_t>(checksum >> 8);
  message[3] = static_cast<std::uint8_t>(checksum & 0xFF);
  return message;
}

std::array<std::uint8_t, kEchoRequestSize> make_echo6_request(const EchoTag& tag) {
  std::array<std::uint8_t, kEchoRequestSize> message{};
  message[0] = ICMP6_ECHO_REQUEST;
  put_tag(message, tag);
  return message;
}

std::optional<Millis> ping_icmp(const asio::ip::address& address, std::uint64_t timeout_ms) {
  const ProbeResult probe = ping_icmp_elapsed(address, timeout_ms);
  if (!probe.answer) return std::nullopt;
  return static_cast<Millis>(
      std::chrono::duration_cast<std::chrono::milliseconds>(*probe.answer).count());
}

namespace {

// The probe of an address that is not IPv4-mapped.
ProbeResult ping_host(const asio::ip::address& address, std::uint64_t timeout_ms) {
  const bool v6 = address.is_v6();
  const EchoSocket socket = open_echo_socket(v6);
  if (socket.no_descriptor) return ProbeResult::out_of_descriptors();
  if (!socket.fd) return {};  // neither raw nor echo sockets are permitted
  const int buffer_size = static_cast<int>(kReceiveBufferSize);
  ::setsockopt(socket.fd.get(), SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof buffer_size);
  if (v6 && socket.raw) pass_only_answers_v6(socket.fd.get());
  if (!v6 && socket.raw) accept_only_from(socket.fd.get(), address.to_v4());

  const EchoTag tag = random_echo_tag();
  const auto message = v6 ? make_echo6_request(tag) : make_echo_request(tag);
  const asio::ip::icmp::endpoint destination(address, 0);

  // A raw socket sees every ICMP datagram the machine receives. Filtered and
  // connected, it takes only those from the target, so other traffic cannot
  // fill its small buffer and push the answer out; what it queued before
  // that (other probes' traffic) is dropped before the request goes out.
  if (::connect(socket.fd.get(), destination.data(), static_cast<socklen_t>(destination.size())) <
      0) {
    return {};
  }
  discard_queued(socket.fd.get());
  const auto start = Clock::now();
  if (::send(socket.fd.get(), message.data(), message.size(), 0) < 0) return {};
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(std::min(timeout_ms, kMaxTimeoutMs));

  std::array<std::uint8_t, kReceiveBufferSize> buffer{};
  while (Clock::now() < deadline) {
    if (!wait_readable(socket.fd.get(), deadline)) continue;
    asio::ip::icmp::endpoint source;
    socklen_t source_size = static_cast<socklen_t>(source.capacity());
    const auto received = ::recvfrom(socket.fd.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     source.data(), &source_size);
    if (received < 0 || source_size > source.capacity()) continue;  // receive errors are skipped
    source.resize(source_size);
    if (!same_host(source.address(), address)) continue;
    std::span<const std::uint8_t> datagram(buffer.data(), static_cast<std::size_t>(received));
    // Only the raw IPv4 socket hands over the IP header; on the echo socket
    // the kernel chose the identifier and already matched it.
    if (!v6 && socket.raw) datagram = strip_ipv4_header(datagram);
    if (answers_echo(datagram, v6, tag, socket.raw)) {
      return {std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start)};
    }
  }
  return {};
}

}  // namespace

ProbeResult ping_icmp_elapsed(const asio::ip::address& address, std::uint64_t timeout_ms) {
  // An IPv4 host written as IPv6 answers only over IPv4.
  return ping_host(unmapped(address), timeout_ms);
}

}  // namespace selvaro
