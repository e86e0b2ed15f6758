#include "net/echo_round.hpp"

#include <linux/filter.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/ip/icmp.hpp>
#include <cerrno>
#include <ctime>
#include <unordered_map>

#include "net/icmp.hpp"
#include "net/sockaddr.hpp"

namespace selvaro {
namespace {

using RoundClock = std::chrono::steady_clock;

// Room for the answers of many hosts arriving at once.
constexpr int kRoundReceiveBuffer = 1 << 20;
constexpr std::size_t kRoundDatagram = 1024;
constexpr std::uint64_t kRoundMaxTimeoutMs = std::uint64_t{1} << 40;
// Datagrams read per wake-up at most, so that a flood cannot hold the
// round past its deadline.
constexpr int kRoundReadsPerWake = 4096;

// The bytes of an address, the same for both families' keys.
std::array<std::uint8_t, 16> round_key(const asio::ip::address& a) {
  std::array<std::uint8_t, 16> key{};
  if (a.is_v4()) {
    const auto b = a.to_v4().to_bytes();
    std::copy(b.begin(), b.end(), key.begin());
    key[15] = 4;  // a v4 key never equals a v6 one with those first bytes
  } else {
    key = a.to_v6().to_bytes();
    key[15] ^= 0x80;
  }
  return key;
}

struct RoundKeyHash {
  std::size_t operator()(const std::array<std::uint8_t, 16>& k) const {
    std::size_t h = 1469598103934665603ull;
    for (const auto b : k) h = (h ^ b) * 1099511628211ull;
    return h;
  }
};

// One family's socket and the hosts it serves.
struct RoundSocket {
  EchoSocket socket;
  bool v6 = false;
  bool opened = false;
};

// The ICMP message of a datagram read from a raw IPv4 socket, which hands
// over the IP header too.
std::span<const std::uint8_t> round_icmp_message(std::span<const std::uint8_t> datagram) {
  if (datagram.empty()) return {};
  const std::size_t header = std::size_t{datagram[0] & 0x0Fu} * 4;
  if (header < 20 || datagram.size() < header) return {};
  return datagram.subspan(header);
}

// Keeps echo requests out of a raw IPv4 socket's queue: over loopback it
// would read each of its own requests besides the answer. The ICMP type is
// the first byte after the IP header, whose length is in its first byte.
void drop_echo_requests_v4(int fd) {
  std::array<sock_filter, 5> code{{
      BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
      BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 8, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
  }};
  const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

void open_round_socket(RoundSocket& s, bool v6) {
  s.v6 = v6;
  s.opened = true;
  s.socket = open_echo_socket(v6);
  if (!s.socket.fd) return;
  const int fd = s.socket.fd.get();
  // Beyond the system's cap where the privilege allows it, else up to it.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kRoundReceiveBuffer,
                   sizeof kRoundReceiveBuffer) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kRoundReceiveBuffer, sizeof kRoundReceiveBuffer);
  if (v6 && s.socket.raw) pass_only_answers_v6(fd);
  if (!v6 && s.socket.raw) drop_echo_requests_v4(fd);
}

// Requests per sendmmsg and datagrams per recvmmsg: one system call for
// many hosts.
constexpr std::size_t kRoundBatch = 64;

// One round's state: the hosts, their tags, what was sent when and what
// answered.
class EchoRound {
 public:
  EchoRound(std::span<const asio::ip::address> given, std::size_t count,
            std::chrono::milliseconds timeout)
      : count_(count),
        timeout_(timeout),
        series_(given.size()),
        sent_at_(given.size()),
        went_out_(given.size()) {
    addresses_.reserve(given.size());
    for (const auto& a : given) addresses_.push_back(unmapped(a));
    for (const auto& a : addresses_) {
      RoundSocket& s = sockets_[a.is_v6() ? 1 : 0];
      if (!s.opened) open_round_socket(s, a.is_v6());
    }
    for (std::size_t h = 0; h < addresses_.size(); ++h) {
      const RoundSocket& s = socket_of(h);
      if (s.socket.no_descriptor) series_[h].no_descriptor = true;
      if (s.socket.fd) hosts_of_[round_key(addresses_[h])].push_back(h);
    }
  }

  // Sends the `round`-th request to every host, in batches per family.
  void send(std::size_t round) {
    for (std::size_t family = 0; family < 2; ++family) {
      const RoundSocket& s = sockets_[family];
      if (!s.socket.fd) continue;
      std::size_t h = 0;
      while (h < addresses_.size()) {
        std::array<std::array<std::uint8_t, kEchoRequestSize>, kRoundBatch> messages{};
        std::array<asio::ip::icmp::endpoint, kRoundBatch> to{};
        std::array<iovec, kRoundBatch> parts{};
        std::array<mmsghdr, kRoundBatch> headers{};
        std::array<std::size_t, kRoundBatch> host{};
        std::size_t n = 0;
        for (; h < addresses_.size() && n < kRoundBatch; ++h) {
          if (&socket_of(h) != &s) continue;
          const EchoTag tag = tag_of(h, round);
          messages[n] = s.v6 ? make_echo6_request(tag) : make_echo_request(tag);
          to[n] = asio::ip::icmp::endpoint(addresses_[h], 0);
          parts[n] = {messages[n].data(), messages[n].size()};
          headers[n].msg_hdr.msg_name = to[n].data();
          headers[n].msg_hdr.msg_namelen = static_cast<socklen_t>(to[n].size());
          headers[n].msg_hdr.msg_iov = &parts[n];
          headers[n].msg_hdr.msg_iovlen = 1;
          host[n++] = h;
        }
        const auto now = RoundClock::now();
        std::size_t done = 0;
        // A request the system refuses counts as lost; the rest still go.
        while (done < n) {
          const int sent = ::sendmmsg(s.socket.fd.get(), headers.data() + done,
                                      static_cast<unsigned>(n - done), 0);
          const std::size_t ok = sent > 0 ? static_cast<std::size_t>(sent) : 0;
          for (std::size_t k = done; k < done + ok; ++k) mark_sent(host[k], round, now, true);
          done += ok;
          if (done < n && sent <= 0) mark_sent(host[done++], round, now, false);
        }
        // The answers of a batch arrive while the next goes out: read them
        // now, so that a long list cannot overflow the queue.
        for (const RoundSocket& r : sockets_)
          if (r.socket.fd) receive(r);
      }
    }
  }

  // Reads what waits on `s` and records the answers among it.
  void receive(const RoundSocket& s) {
    std::vector<std::array<std::uint8_t, kRoundDatagram>>& buffers = buffers_;
    buffers.resize(kRoundBatch);
    for (int reads = 0; reads < kRoundReadsPerWake; reads += static_cast<int>(kRoundBatch)) {
      std::array<asio::ip::icmp::endpoint, kRoundBatch> from{};
      std::array<iovec, kRoundBatch> parts{};
      std::array<mmsghdr, kRoundBatch> headers{};
      for (std::size_t k = 0; k < kRoundBatch; ++k) {
        parts[k] = {buffers[k].data(), buffers[k].size()};
        headers[k].msg_hdr.msg_name = from[k].data();
        headers[k].msg_hdr.msg_namelen = static_cast<socklen_t>(from[k].capacity());
        headers[k].msg_hdr.msg_iov = &parts[k];
        headers[k].msg_hdr.msg_iovlen = 1;
      }
      const int got =
          ::recvmmsg(s.socket.fd.get(), headers.data(), kRoundBatch, MSG_DONTWAIT, nullptr);
      if (got <= 0) return;  // drained, or an error the next wake sees again
      const auto arrived = RoundClock::now();
      for (std::size_t k = 0; k < static_cast<std::size_t>(got); ++k) {
        const socklen_t size = headers[k].msg_hdr.msg_namelen;
        if (size > from[k].capacity()) continue;
        from[k].resize(size);
        std::span<const std::uint8_t> datagram(buffers[k].data(), headers[k].msg_len);
        // Only the raw IPv4 socket hands over the IP header; on the echo
        // socket the kernel chose the identifier and already matched it.
        if (!s.v6 && s.socket.raw) datagram = round_icmp_message(datagram);
        match(s, from[k].address(), datagram, arrived);
      }
      if (static_cast<std::size_t>(got) < kRoundBatch) return;
    }
  }

  bool all_answered() const { return answered_ == expected_; }
  RoundClock::time_point last_sent() const { return last_sent_; }
  std::array<RoundSocket, 2>& sockets() { return sockets_; }
  std::vector<EchoSeries> take() { return std::move(series_); }

 private:
  const RoundSocket& socket_of(std::size_t h) const {
    return sockets_[addresses_[h].is_v6() ? 1 : 0];
  }

  // Each host has its own cookie and each request its own sequence.
  EchoTag tag_of(std::size_t h, std::size_t i) const {
    EchoTag tag = first_;
    tag.sequence = static_cast<std::uint16_t>(first_.sequence + h * count_ + i);
    for (std::size_t b = 0; b < 4; ++b) tag.cookie[b] ^= static_cast<std::uint8_t>(h >> (8 * b));
    return tag;
  }

  void mark_sent(std::size_t h, std::size_t round, RoundClock::time_point at, bool out) {
    sent_at_[h][round] = at;
    went_out_[h][round] = out;
    ++series_[h].sent;
    if (out) ++expected_;
    last_sent_ = std::max(last_sent_, at);
  }

  void match(const RoundSocket& s, const asio::ip::address& source,
             std::span<const std::uint8_t> datagram, RoundClock::time_point arrived) {
    const auto found = hosts_of_.find(round_key(source));
    if (found == hosts_of_.end()) return;
    for (const std::size_t h : found->second) {
      for (std::size_t i = 0; i < series_[h].sent; ++i) {
        if (!went_out_[h][i] || series_[h].answers[i] || arrived > sent_at_[h][i] + timeout_)
          continue;
        if (!answers_echo(datagram, s.v6, tag_of(h, i), s.socket.raw)) continue;
        series_[h].answers[i] =
            std::chrono::duration_cast<std::chrono::microseconds>(arrived - sent_at_[h][i]);
        ++answered_;
        return;
      }
    }
  }

  const std::size_t count_;
  const std::chrono::milliseconds timeout_;
  const EchoTag first_ = random_echo_tag();
  std::vector<asio::ip::address> addresses_;
  std::array<RoundSocket, 2> sockets_{};  // IPv4, IPv6
  // The hosts by their address: one listed twice (other ports) is asked twice.
  std::unordered_map<std::array<std::uint8_t, 16>, std::vector<std::size_t>, RoundKeyHash>
      hosts_of_;
  std::vector<EchoSeries> series_;
  std::vector<std::array<RoundClock::time_point, EchoSeries::kMaxEchoes>> sent_at_;
  std::vector<std::array<bool, EchoSeries::kMaxEchoes>> went_out_;
  std::vector<std::array<std::uint8_t, kRoundDatagram>> buffers_;
  std::size_t expected_ = 0;
  std::size_t answered_ = 0;
  RoundClock::time_point last_sent_{};
};

}  // namespace

std::vector<EchoSeries> ping_icmp_round(std::span<const asio::ip::address> addresses,
                                        std::size_t count, std::chrono::milliseconds spacing,
                                        std::uint64_t timeout_ms) {
  count = std::min(count, EchoSeries::kMaxEchoes);
  if (count == 0 || addresses.empty()) return std::vector<EchoSeries>(addresses.size());
  EchoRound round(addresses, count,
                  std::chrono::milliseconds(std::min(timeout_ms, kRoundMaxTimeoutMs)));
  const auto timeout = std::chrono::milliseconds(std::min(timeout_ms, kRoundMaxTimeoutMs));
  const auto start = RoundClock::now();
  std::size_t sent = 0;  // the rounds of requests sent so far
  const auto send_time = [&](std::size_t i) {
    return start + spacing * static_cast<std::int64_t>(i);
  };
  // Bounded by the clock: the last requests go out after (count - 1) ×
  // spacing, and nothing is awaited beyond their time limit.
  for (;;) {
    const auto now = RoundClock::now();
    if (sent < count && send_time(sent) <= now) {
      round.send(sent++);
      continue;
    }
    const auto deadline = round.last_sent() + timeout;
    if (sent == count && (round.all_answered() || now >= deadline)) break;
    const auto wake = sent < count ? std::min(send_time(sent), deadline) : deadline;
    std::array<pollfd, 2> polled{};
    std::array<const RoundSocket*, 2> polled_socket{};
    nfds_t n = 0;
    for (const RoundSocket& s : round.sockets()) {
      if (!s.socket.fd) continue;
      polled_socket[n] = &s;
      polled[n++] = {s.socket.fd.get(), POLLIN, 0};
    }
    // No socket at all: nothing was sent, nothing to wait for.
    if (n == 0) break;
    const auto remaining = std::max(wake - RoundClock::now(), RoundClock::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(remaining).count();
    timespec limit{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    if (::ppoll(polled.data(), n, &limit, nullptr) <= 0) continue;
    for (nfds_t p = 0; p < n; ++p) {
      if (polled[p].revents != 0) round.receive(*polled_socket[p]);  // an error is read away too
    }
  }
  return round.take();
}

}  // namespace selvaro
