// The queries a scan asks the devices of a link, against responders in a
// LAN of namespaces that answer right, wrong or not at all: only the right
// answer from the asked host to the asked question names it, and the
// silent ones cost one deadline.
#include "net/device_queries.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/address.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime.hpp"
#include "core/unique_fd.hpp"
#include "net/mdns_message.hpp"
#include "net/netbios_status.hpp"
#include "support/runtime.hpp"
#include "support/test_lan.hpp"

namespace selvaro {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

void put_be16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void put_name(Bytes& out, const std::string& dotted) {
  std::size_t start = 0;
  while (start < dotted.size()) {
    const std::size_t dot = std::min(dotted.find('.', start), dotted.size());
    out.push_back(static_cast<std::uint8_t>(dot - start));
    out.insert(out.end(), dotted.begin() + static_cast<std::ptrdiff_t>(start),
               dotted.begin() + static_cast<std::ptrdiff_t>(dot));
    start = dot + 1;
  }
  out.push_back(0);
}

// A response that repeats the question `owner` PTR and answers it with
// `target`, names written out in full.
Bytes ptr_answer(std::uint16_t id, const std::string& owner, const std::string& target) {
  Bytes out;
  put_be16(out, id);
  put_be16(out, 0x8400);
  put_be16(out, 1);
  put_be16(out, 1);
  put_be16(out, 0);
  put_be16(out, 0);
  put_name(out, owner);
  put_be16(out, 12);
  put_be16(out, 1);
  put_name(out, owner);
  put_be16(out, 12);
  put_be16(out, 0x8001);
  put_be16(out, 0);
  put_be16(out, 120);
  Bytes data;
  put_name(data, target);
  put_be16(out, static_cast<std::uint16_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A node-status answer naming `name` in `group`.
Bytes netbios_answer(std::uint16_t id, const std::string& name, const std::string& group) {
  Bytes out;
  put_be16(out, id);
  put_be16(out, 0x8400);
  put_be16(out, 0);
  put_be16(out, 1);
  put_be16(out, 0);
  put_be16(out, 0);
  const auto request = netbios_status_request(id);
  out.insert(out.end(), request.begin() + 12, request.begin() + 46);
  put_be16(out, 0x21);
  put_be16(out, 1);
  put_be16(out, 0);
  put_be16(out, 0);
  Bytes data{2};
  for (const auto& [entry, flags] : {std::pair{name, 0x0400}, std::pair{group, 0x8400}}) {
    std::string padded = entry;
    padded.resize(15, ' ');
    data.insert(data.end(), padded.begin(), padded.end());
    data.push_back(0);
    put_be16(data, static_cast<std::uint16_t>(flags));
  }
  data.resize(data.size() + 46, 0);  // unit id and statistics
  put_be16(out, static_cast<std::uint16_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::uint16_t id_of(const Bytes& message) {
  return message.size() < 2 ? 0 : static_cast<std::uint16_t>(message[0] << 8 | message[1]);
}

// A UDP socket bound inside host k's namespace; it stays there whichever
// thread uses it.
UniqueFd udp_socket_in(testing::TestLan& lan, int k, std::uint16_t port, bool any = false) {
  UniqueFd fd;
  lan.run_inside(k, [&] {
    UniqueFd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = any ? htonl(INADDR_ANY) : inet_addr(lan.v4(k).c_str());
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) fd = std::move(s);
  });
  return fd;
}

struct Datagram {
  Bytes bytes;
  sockaddr_in from{};
};

void send_to(int fd, const Bytes& bytes, const sockaddr_in& to) {
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Threads that read the responders' sockets and hand each datagram to its
// handler, until the test ends (at most a few seconds).
class Responders {
 public:
  using Handler = std::function<void(int fd, const Datagram&)>;
  void add(UniqueFd fd, Handler handler) {
    ASSERT_TRUE(fd) << "a responder's socket";
    const int socket = fd.get();
    keep(std::move(fd));
    threads_.emplace_back([this, socket, handler = std::move(handler)] {
      const auto until = Clock::now() + std::chrono::seconds(10);
      while (!stop_ && Clock::now() < until) {
        pollfd p{socket, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        Datagram d;
        d.bytes.resize(2048);
        socklen_t length = sizeof d.from;
        const auto got = ::recvfrom(socket, d.bytes.data(), d.bytes.size(), 0,
                                    reinterpret_cast<sockaddr*>(&d.from), &length);
        if (got <= 0) continue;
        d.bytes.resize(static_cast<std::size_t>(got));
        handler(socket, d);
      }
    });
  }
  // A socket the handlers send from: closed only after they have ended.
  void keep(UniqueFd fd) { fds_.push_back(std::move(fd)); }
  ~Responders() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<UniqueFd> fds_;  // outlives the threads (members go in reverse)
  std::vector<std::thread> threads_;
};

std::string reverse_of(const std::string& ip) {
  return reverse_name(asio::ip::make_address(ip));
}

constexpr int kRight = 5, kWrongId = 6, kOtherQuestion = 7, kMalformed = 8, kRelayed = 9,
              kRelay = 10, kSilent = 11, kGroupOnly = 12;

TEST(DeviceQueries, OnlyTheAskedHostsAnswerToTheAskedQuestionNamesIt) {
  std::string why;
  auto lan = testing::TestLan::create(why);
  if (!lan) GTEST_SKIP() << why;
  for (int k :
       {kRight, kWrongId, kOtherQuestion, kMalformed, kRelayed, kRelay, kSilent, kGroupOnly})
    ASSERT_TRUE(lan->add_host(k, "02:00:00:00:00:" + std::to_string(10 + k)));
  const int ifindex = static_cast<int>(::if_nametoindex(lan->bridge().c_str()));
  ASSERT_GT(ifindex, 0);

  Responders responders;
  responders.add(udp_socket_in(*lan, kRight, kMdnsPort), [&](int fd, const Datagram& d) {
    // Answers its name; the model question (another id) stays unanswered.
    if (d.bytes.size() > 12 && d.bytes[5] == 1)
      send_to(fd, ptr_answer(id_of(d.bytes), reverse_of(lan->v4(kRight)), "gut.local"), d.from);
  });
  responders.add(udp_socket_in(*lan, kRight, kNetbiosNamePort), [&](int fd, const Datagram& d) {
    send_to(fd, netbios_answer(id_of(d.bytes), "GUT-PC", "HEIM"), d.from);
  });
  responders.add(udp_socket_in(*lan, kWrongId, kMdnsPort), [&](int fd, const Datagram& d) {
    send_to(fd,
            ptr_answer(static_cast<std::uint16_t>(id_of(d.bytes) + 1),
                       reverse_of(lan->v4(kWrongId)), "falsche-id.local"),
            d.from);
  });
  responders.add(udp_socket_in(*lan, kWrongId, kNetbiosNamePort), [&](int fd, const Datagram& d) {
    send_to(fd, netbios_answer(static_cast<std::uint16_t>(id_of(d.bytes) ^ 0x5555), "FALSCH", "X"),
            d.from);
  });
  responders.add(udp_socket_in(*lan, kOtherQuestion, kMdnsPort), [&](int fd, const Datagram& d) {
    send_to(fd, ptr_answer(id_of(d.bytes), reverse_of(lan->v4(99)), "andere-frage.local"), d.from);
  });
  responders.add(udp_socket_in(*lan, kMalformed, kMdnsPort), [&](int fd, const Datagram& d) {
    Bytes cut = ptr_answer(id_of(d.bytes), reverse_of(lan->v4(kMalformed)), "kaputt.local");
    cut.resize(cut.size() - 5);
    send_to(fd, cut, d.from);
    send_to(fd, Bytes{0x12, 0x34, 0x84}, d.from);
  });
  // Host kRelayed stays silent, but hands its question to kRelay, which
  // answers it right, from its own address.
  UniqueFd relay = udp_socket_in(*lan, kRelay, kMdnsPort);
  ASSERT_TRUE(relay);
  const int relay_fd = relay.get();
  responders.keep(std::move(relay));
  responders.add(udp_socket_in(*lan, kRelayed, kMdnsPort), [&](int, const Datagram& d) {
    send_to(relay_fd, ptr_answer(id_of(d.bytes), reverse_of(lan->v4(kRelayed)), "fremd.local"),
            d.from);
  });
  // Answers only the question sent to the group (id 0), as some phones do.
  UniqueFd group = udp_socket_in(*lan, kGroupOnly, kMdnsPort, true);
  ASSERT_TRUE(group);
  lan->run_inside(kGroupOnly, [&] {
    ip_mreqn join{};
    join.imr_multiaddr.s_addr = inet_addr("224.0.0.251");
    join.imr_ifindex = static_cast<int>(::if_nametoindex("eth0"));
    ASSERT_EQ(::setsockopt(group.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join), 0);
  });
  responders.add(std::move(group), [&](int fd, const Datagram& d) {
    if (id_of(d.bytes) == 0)
      send_to(fd, ptr_answer(0, reverse_of(lan->v4(kGroupOnly)), "mobil.local"), d.from);
  });

  auto runtime = testing::make_runtime();
  std::mutex mutex;
  std::map<std::string, DeviceFacts> seen;
  std::promise<std::chrono::milliseconds> finished;
  const DeviceQueryTimes times;
  auto queries = DeviceQueries::open(
      runtime->serial_executor(), *runtime,
      [&](const asio::ip::address& host, const DeviceFacts& facts) {
        const std::lock_guard lock(mutex);
        seen[host.to_string()] = facts;
      },
      times);
  ASSERT_TRUE(queries);
  auto run = [&]() -> asio::awaitable<void> {
    const auto start = Clock::now();
    for (int k : {kRight, kWrongId, kOtherQuestion, kMalformed, kRelayed, kSilent, kGroupOnly})
      queries->ask(asio::ip::make_address(lan->v4(k)), ifindex);
    co_await queries->finish({});
    finished.set_value(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
  };
  asio::co_spawn(runtime->serial_executor(), run(), asio::detached);
  auto done = finished.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto took = done.get();
  runtime->shutdown();

  const std::lock_guard lock(mutex);
  ASSERT_TRUE(seen.contains(lan->v4(kRight)));
  const DeviceFacts& right = seen[lan->v4(kRight)];
  EXPECT_EQ(right.mdns_name, "gut.local");
  ASSERT_TRUE(right.netbios);
  EXPECT_EQ(right.netbios->name, "GUT-PC");
  EXPECT_EQ(right.netbios->workgroup, "HEIM");
  ASSERT_TRUE(seen.contains(lan->v4(kGroupOnly)));
  EXPECT_EQ(seen[lan->v4(kGroupOnly)].mdns_name, "mobil.local");
  for (int k : {kWrongId, kOtherQuestion, kMalformed, kRelayed, kSilent})
    EXPECT_FALSE(seen.contains(lan->v4(k))) << "host " << k << " named";
  // The hosts wait out their deadlines side by side: the silent ones cost
  // one, not one each.
  EXPECT_GE(took, times.deadline);
  EXPECT_LT(took, 2 * times.deadline);
}

}  // namespace
}  // namespace selvaro
