#include "support/lan_queries.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "core/unique_fd.hpp"

namespace selvaro::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxDatagram = 9000;
constexpr std::size_t kMaxHttpReply = std::size_t{1} << 20;

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t size = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// The networks tests may send to; anything else is refused before a packet
// is built.
bool test_address(const SocketAddress& a) {
  if (a.storage.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a.storage);
    const std::uint32_t host = ntohl(in->sin_addr.s_addr);
    return (host >> 17) == (0xC6120000U >> 17) || (host >> 24) == 127;
  }
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a.storage);
  return in6->sin6_addr.s6_addr[0] == 0xfd || IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
}

std::optional<SocketAddress> numeric_address(const std::string& text, std::uint16_t port) {
  SocketAddress a;
  auto* in = reinterpret_cast<sockaddr_in*>(&a.storage);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
  if (::inet_pton(AF_INET, text.c_str(), &in->sin_addr) == 1) {
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    a.size = sizeof(sockaddr_in);
  } else if (::inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    a.size = sizeof(sockaddr_in6);
  } else {
    return std::nullopt;
  }
  if (!test_address(a)) return std::nullopt;
  return a;
}

std::string address_text(const sockaddr_storage& from) {
  char text[INET6_ADDRSTRLEN] = {};
  if (from.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&from)->sin_addr, text, sizeof text);
  } else if (from.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&from)->sin6_addr, text,
                sizeof text);
  }
  return text;
}

int millis_left(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool wait_for(int fd, short events, Clock::time_point end) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, millis_left(end));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

std::optional<Datagram> receive(int fd) {
  sockaddr_storage from{};
  socklen_t from_size = sizeof from;
  std::vector<std::uint8_t> buffer(kMaxDatagram);
  const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                               reinterpret_cast<sockaddr*>(&from), &from_size);
  if (n < 0) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(n));
  return Datagram{address_text(from), std::move(buffer)};
}

}  // namespace

std::optional<Datagram> ask_udp(const std::string& address, std::uint16_t port,
                                std::span<const std::uint8_t> question,
                                std::chrono::milliseconds limit) {
  const auto to = numeric_address(address, port);
  if (!to) return std::nullopt;
  // Unconnected: an ICMP "port unreachable" from a silent host is no answer,
  // only silence until the limit, as a scan sees it.
  UniqueFd fd(::socket(to->storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::nullopt;
  if (::sendto(fd.get(), question.data(), question.size(), 0, to->get(), to->size) < 0)
    return std::nullopt;
  const auto end = Clock::now() + limit;
  while (wait_for(fd.get(), POLLIN, end)) {
    auto datagram = receive(fd.get());
    if (datagram && datagram->from == address) return datagram;
  }
  return std::nullopt;
}

std::vector<Datagram> ask_group(const std::string& interface, const std::string& group,
                                std::uint16_t port, std::string_view message,
                                std::chrono::milliseconds limit) {
  std::vector<Datagram> answers;
  const unsigned index = ::if_nametoindex(interface.c_str());
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (index == 0 || ::inet_pton(AF_INET, group.c_str(), &to.sin_addr) != 1 ||
      !IN_MULTICAST(ntohl(to.sin_addr.s_addr)))
    return answers;
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return answers;
  // Bound to the interface as well as sending out of it: should either
  // setting fail, nothing is sent at all.
  ip_mreqn out{};
  out.imr_ifindex = static_cast<int>(index);
  const int ttl = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(),
                   static_cast<socklen_t>(interface.size())) != 0 ||
      ::setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof out) != 0 ||
      ::setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0)
    return answers;
  if (::sendto(fd.get(), message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to) < 0)
    return answers;
  const auto end = Clock::now() + limit;
  while (wait_for(fd.get(), POLLIN, end)) {
    if (auto datagram = receive(fd.get())) answers.push_back(std::move(*datagram));
  }
  return answers;
}

std::optional<HttpReply> http_get(const std::string& url, std::chrono::milliseconds limit) {
  constexpr std::string_view kScheme = "http://";
  if (url.compare(0, kScheme.size(), kScheme) != 0) return std::nullopt;
  const auto slash = url.find('/', kScheme.size());
  const std::string authority = url.substr(kScheme.size(), slash - kScheme.size());
  const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
  std::string host = authority;
  std::string port_text;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      port_text = authority.substr(close + 2);
    }
  } else if (const auto colon = authority.find(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    port_text = authority.substr(colon + 1);
  }
  std::uint16_t port = 80;
  if (!port_text.empty()) {
    const auto [end, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (error != std::errc{} || end != port_text.data() + port_text.size()) return std::nullopt;
  }
  const auto to = numeric_address(host, port);
  if (!to) return std::nullopt;

  const auto end = Clock::now() + limit;
  UniqueFd fd(::socket(to->storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::nullopt;
  if (::connect(fd.get(), to->get(), to->size) != 0) {
    if (errno != EINPROGRESS || !wait_for(fd.get(), POLLOUT, end)) return std::nullopt;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
      return std::nullopt;
  }
  // HTTP/1.0: the body ends with the connection, never in chunks.
  const std::string request =
      "GET " + path + " HTTP/1.0\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n";
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    const bool again = n < 0 && (errno == EAGAIN || errno == EINTR);
    if (!again || !wait_for(fd.get(), POLLOUT, end)) return std::nullopt;
  }
  std::string reply;
  char buffer[4096];
  while (reply.size() < kMaxHttpReply && wait_for(fd.get(), POLLIN, end)) {
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      break;
    }
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  // "HTTP/1.x NNN"
  if (reply.size() < 12 || reply.compare(0, 7, "HTTP/1.") != 0 || reply[8] != ' ')
    return std::nullopt;
  HttpReply result;
  const auto [status_end, error] =
      std::from_chars(reply.data() + 9, reply.data() + 12, result.status);
  if (error != std::errc{} || status_end != reply.data() + 12) return std::nullopt;
  if (const auto head_end = reply.find("\r\n\r\n"); head_end != std::string::npos)
    result.body = reply.substr(head_end + 4);
  return result;
}

}  // namespace selvaro::testing
