// Wall time of a scan of an IPv6 /64 on a link of 64 hosts: the discovery
// (one echo to all nodes, then the neighbour entries) and the probes of 5
// ports on each host found. Needs root for the namespaces; run by hand:
// link_discovery_bench. Traffic stays on the program's own test bridge.
#include <chrono>
#include <cstdio>
#include <string>

#include "scanner/scan_progress.hpp"
#include "support/scan_fixture.hpp"
#include "support/test_lan.hpp"

using namespace selvaro;
using Clock = std::chrono::steady_clock;

int main() {
  constexpr int kHosts = 64;
  std::string why;
  auto lan = testing::TestLan::create(why);
  if (!lan) {
    std::fprintf(stderr, "link_discovery_bench: %s\n", why.c_str());
    return 1;
  }
  for (int k = 2; k < 2 + kHosts; ++k) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "02:00:5e:10:00:%02x", k);
    if (!lan->add_host(k, mac)) {
      std::fprintf(stderr, "link_discovery_bench: host %d could not be added\n", k);
      return 1;
    }
  }
  const std::string target = lan->v6(0) + "/64";
  for (int run = 0; run < 3; ++run) {
    testing::ScanFixture f;
    const auto start = Clock::now();
    f.start(target, "22,80,443,445,8080", {StepId::Echo});
    if (!f.wait_idle(std::chrono::seconds(30))) {
      std::fprintf(stderr, "link_discovery_bench: the run did not end\n");
      return 1;
    }
    const auto took = std::chrono::duration<double>(Clock::now() - start).count();
    const auto progress = f.app.progress->copy();
    const std::string found =
        progress.discovery ? link_discovery_text(*progress.discovery) : std::string("none");
    std::printf("run %d: %.2f s, %s, %zu findings\n", run + 1, took, found.c_str(),
                f.results().size());
  }
  return 0;
}
