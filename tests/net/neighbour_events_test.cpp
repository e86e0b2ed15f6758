// The neighbour watch against a real kernel: the peer of a test network
// talks to this side, entries are changed by hand, and a tiny buffer
// overflows.
#include "net/neighbour_events.hpp"

#include <gtest/gtest.h>
#include <linux/neighbour.h>
#include <net/if.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/neighbours.hpp"
#include "net/tcp_probe.hpp"
#include "support/netns.hpp"
#include "support/runtime.hpp"
#include "support/wait.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;
using asio::ip::make_address;

constexpr auto kPatience = 15s;  // upper bound for anything the tests wait for

// What the watch has delivered so far, filled by its coroutine.
struct NeighbourLog {
  std::mutex mutex;
  std::vector<NeighbourEvent> events;
  int overruns = 0;
  bool ended = false;

  bool has(const std::function<bool(const NeighbourEvent&)>& match) {
    const std::lock_guard lock(mutex);
    for (const auto& e : events) {
      if (match(e)) return true;
    }
    return false;
  }
  bool overrun() {
    const std::lock_guard lock(mutex);
    return overruns > 0;
  }
  bool over() {
    const std::lock_guard lock(mutex);
    return ended;
  }
};

asio::awaitable<void> record_neighbour_events(NeighbourEvents& watch, NeighbourLog& log) {
  for (;;) {
    NeighbourBatch batch = co_await watch.next();
    const std::lock_guard lock(log.mutex);
    log.events.insert(log.events.end(), batch.events.begin(), batch.events.end());
    log.overruns += batch.overrun ? 1 : 0;
    if (batch.ended) {
      log.ended = true;
      co_return;
    }
  }
}

// A watch running on its own runtime until the test ends.
struct Watching {
  explicit Watching(int receive_buffer = NeighbourEvents::kReceiveBuffer) {
    std::string why;
    watch = NeighbourEvents::open(runtime->serial_executor(), why, receive_buffer);
    if (!watch) {
      ADD_FAILURE() << why;
      return;
    }
  }
  void start() {
    asio::co_spawn(runtime->serial_executor(), record_neighbour_events(*watch, log),
                   asio::detached);
    started = true;
  }
  ~Watching() {
    if (started) {
      asio::post(runtime->serial_executor(), [this] { watch->cancel(); });
      EXPECT_TRUE(testing::wait_until([&] { return log.over(); }, kPatience)) << "cancel ends it";
    }
    runtime->shutdown();
  }

  std::unique_ptr<Runtime> runtime = testing::make_runtime();
  std::optional<NeighbourEvents> watch;
  NeighbourLog log;
  bool started = false;
};

// Opens connections from inside the peer to a closed port of this side:
// the answers (RST) need the peer's hardware address, which its own
// resolution of ours teaches the kernel first.
void peer_talks_to(testing::TestNet& net, const std::string& address) {
  net.run_inside([&] {
    TcpAttempt attempt = begin_tcp_connect(make_address(address), 1);
    for (int i = 0; i < 200 && attempt.pending(); ++i) std::this_thread::sleep_for(10ms);
  });
}

TEST(NeighbourEvents, APeerThatTalksAndEntriesChangedByHand) {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  const int ifindex = static_cast<int>(::if_nametoindex(net->host_if().c_str()));
  ASSERT_GT(ifindex, 0);
  // Nothing left from setting the network up: the peer's entries are made
  // while the watch listens.
  testing::run_command({"ip", "neigh", "flush", "dev", net->host_if()});
  Watching w;
  ASSERT_TRUE(w.watch);
  w.start();
  const auto peer_mac = parse_mac(net->peer_mac());
  ASSERT_TRUE(peer_mac);
  const auto on_ours = [&](const std::string& address) {
    return [&, target = make_address(address)](const NeighbourEvent& e) {
      return e.ifindex == ifindex && e.address == target;
    };
  };

  const std::pair<std::string, std::string> talks[] = {{net->peer_v4(), net->host_v4()},
                                                       {net->peer_v6(), net->host_v6()}};
  for (const auto& talk : talks) {
    const auto is_peer = on_ours(talk.first);
    EXPECT_TRUE(testing::wait_until(
        [&] {
          if (w.log.has([&](const NeighbourEvent& e) {
                return is_peer(e) && e.hardware == peer_mac && neighbour_event_talked(e);
              }))
            return true;
          peer_talks_to(*net, talk.second);
          return false;
        },
        kPatience))
        << talk.first << " talked";
  }

  // Changes by hand, each announced with what the entry holds now.
  struct Step {
    std::vector<std::string> command;
    std::optional<std::string> mac;
    std::uint16_t state;
    bool deleted;
    bool talked;
  };
  const std::string dev = net->host_if();
  const Step steps[] = {
      {{"replace", net->peer_v4(), "lladdr", "02:00:00:00:00:51", "dev", dev, "nud", "stale"},
       "02:00:00:00:00:51",
       NUD_STALE,
       false,
       true},
      {{"replace", net->peer_v4(), "lladdr", "02:00:00:00:00:52", "dev", dev, "nud", "reachable"},
       "02:00:00:00:00:52",
       NUD_REACHABLE,
       false,
       true},
      {{"replace", net->peer_v4(), "lladdr", "02:00:00:00:00:53", "dev", dev, "nud", "permanent"},
       "02:00:00:00:00:53",
       NUD_PERMANENT,
       false,
       false},
      {{"del", net->peer_v4(), "dev", dev}, std::nullopt, 0, true, false},
      {{"replace", net->v4(60), "lladdr", "02:00:00:00:00:60", "dev", dev, "nud", "delay"},
       "02:00:00:00:00:60",
       NUD_DELAY,
       false,
       true},
      {{"del", net->v4(60), "dev", dev}, std::nullopt, 0, true, false},
  };
  for (const Step& s : steps) {
    std::vector<std::string> argv{"ip", "neigh"};
    argv.insert(argv.end(), s.command.begin(), s.command.end());
    ASSERT_EQ(testing::run_command(argv), 0) << s.command[0] << " " << s.command[1];
    const auto target = on_ours(s.command[1]);
    const auto matches = [&](const NeighbourEvent& e) {
      if (!target(e) || e.deleted != s.deleted) return false;
      if (s.deleted) return true;  // the state a deleted entry had varies
      return e.state == s.state && e.hardware == parse_mac(*s.mac);
    };
    EXPECT_TRUE(testing::wait_until([&] { return w.log.has(matches); }, kPatience))
        << s.command[0] << " " << s.command[1] << " " << s.mac.value_or("");
    EXPECT_TRUE(w.log.has([&](const NeighbourEvent& e) {
      return matches(e) && neighbour_event_talked(e) == s.talked;
    }));
  }
  EXPECT_FALSE(w.log.overrun());
}

// A buffer too small for a burst of changes: the kernel drops some, the
// watch says so, and the table read again holds every entry.
TEST(NeighbourEvents, AnOverrunIsReportedAndTheTableReadsAgain) {
  std::string why;
  const auto net = testing::TestNet::create(why);
  if (!net) GTEST_SKIP() << why;
  const int ifindex = static_cast<int>(::if_nametoindex(net->host_if().c_str()));
  // The smallest buffer the kernel grants holds a few notifications.
  Watching w(1);
  ASSERT_TRUE(w.watch);
  // The burst is made before anyone reads.
  constexpr int kEntries = 60;
  for (int k = 100; k < 100 + kEntries; ++k) {
    std::string mac = "02:00:00:00:01:";
    mac += std::to_string(k - 90);
    ASSERT_EQ(testing::run_command({"ip", "neigh", "replace", net->v4(k), "lladdr", mac, "dev",
                                    net->host_if(), "nud", "stale"}),
              0);
  }
  w.start();
  EXPECT_TRUE(testing::wait_until([&] { return w.log.overrun(); }, kPatience));
  NeighbourLookup lookup;
  int found = 0;
  for (const auto& [address, entry] : lookup.all(AF_INET, ifindex)) {
    const auto bytes = address.to_v4().to_bytes();
    found += bytes[3] >= 100 && bytes[3] < 100 + kEntries && entry.state == NUD_STALE;
  }
  EXPECT_EQ(found, kEntries);
}

}  // namespace
}  // namespace selvaro
