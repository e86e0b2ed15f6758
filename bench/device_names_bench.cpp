// What asking the devices for their names costs a scan: a /24 of the test
// LAN with 8 answering devices (avahi, nmbd, minidlna in namespaces) and a
// /24 with 8 silent ones, each scanned with and without the names step, the
// runs alternating. Prints the wall times and the differences (goals: at
// most 1.0 s with answering devices, at most one deadline with silent ones).
// Needs root and the peers' programs; run by hand: device_names_bench [runs].
// Traffic stays on the program's own test bridge.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "net/device_queries.hpp"
#include "support/lan_peers.hpp"
#include "support/scan_fixture.hpp"
#include "support/test_lan.hpp"

using namespace selvaro;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kPorts = "22,80,443,445,8080";

struct Peers {
  std::vector<std::unique_ptr<testing::AvahiPeer>> avahi;
  std::vector<std::unique_ptr<testing::NmbdPeer>> nmbd;
  std::vector<std::unique_ptr<testing::MinidlnaPeer>> minidlna;
};

// Hosts 2…9, each answering the echo; with `answering`, each also names
// itself over one of the three protocols.
bool build(testing::TestLan& lan, bool answering, Peers& peers) {
  std::string why;
  for (int k = 2; k < 10; ++k) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:1b:21:20:00:%02x", k);
    if (!lan.add_host(k, mac)) return false;
    if (!answering) continue;
    const std::string name = "geraet-" + std::to_string(k);
    if (k < 5) {
      testing::AvahiPeer::Options o;
      o.host_name = name;
      o.model = "Modell " + std::to_string(k);
      auto p = testing::AvahiPeer::start(lan, k, o, why);
      if (!p) return std::fprintf(stderr, "avahi: %s\n", why.c_str()), false;
      peers.avahi.push_back(std::move(p));
    } else if (k < 8) {
      auto p = testing::NmbdPeer::start(lan, k, "PC-" + std::to_string(k), "HEIM", why);
      if (!p) return std::fprintf(stderr, "nmbd: %s\n", why.c_str()), false;
      peers.nmbd.push_back(std::move(p));
    } else {
      auto p = testing::MinidlnaPeer::start(lan, k, "Medien " + std::to_string(k), why);
      if (!p) return std::fprintf(stderr, "minidlna: %s\n", why.c_str()), false;
      peers.minidlna.push_back(std::move(p));
    }
  }
  return true;
}

struct Run {
  double seconds = 0;
  std::size_t named = 0;
};

Run scan(const std::string& target, bool names) {
  testing::ScanFixture f;
  StepSet steps{StepId::Echo};
  steps.set(StepId::DeviceNames, names);
  const auto start = Clock::now();
  f.start(target, kPorts, steps);
  if (!f.wait_idle(std::chrono::seconds(60))) {
    std::fprintf(stderr, "device_names_bench: the run did not end\n");
    std::exit(1);
  }
  Run r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const ScanResult& row : f.results())
    if (row.port == 0 && !row.device.names.empty()) ++r.named;
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool measure(bool answering, int runs) {
  std::string why;
  auto lan = testing::TestLan::create(why);
  if (!lan) return std::fprintf(stderr, "device_names_bench: %s\n", why.c_str()), false;
  Peers peers;
  if (!build(*lan, answering, peers)) return false;
  const std::string target = lan->v4(0) + "/24";
  std::vector<double> with, without;
  std::size_t named = 0;
  for (int i = 0; i < runs; ++i) {
    without.push_back(scan(target, false).seconds);
    const Run r = scan(target, true);
    with.push_back(r.seconds);
    named = r.named;
  }
  const double added = median(with) - median(without);
  const double deadline = std::chrono::duration<double>(DeviceQueryTimes{}.deadline).count();
  std::printf(
      "%s /24, 8 devices: without names %.3f s, with %.3f s (medians of %d), added %.3f s "
      "(goal <= %.1f s); %zu devices named\n",
      answering ? "answering" : "silent", median(without), median(with), runs, added,
      answering ? 1.0 : deadline, named);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (!measure(true, runs) || !measure(false, runs)) return 1;
  return 0;
}
