// The monitoring loop's limits and pace.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace selvaro {

struct MonitorSettings {
  std::uint64_t icmp_timeout_ms = 800;
  // Echoes per cycle to a ping host, sent one after another within
  // `echo_spread`: the spread of their times and their loss show what one
  // echo cannot. The host is down when none answers.
  std::size_t echoes = 3;
  std::chrono::milliseconds echo_spread{1000};
  std::chrono::milliseconds tcp_timeout{500};
  // A web check's whole transfer, redirects included.
  std::chrono::milliseconds web_timeout{10'000};
  // The authorities a web check trusts in place of the system's, as a PEM
  // file; empty: the system's (tests name their own).
  std::string web_ca_file{};
  std::chrono::milliseconds pause{3000};
  std::chrono::milliseconds notify_limit{1000};
  // Hosts probed at the same time within a cycle: a silent host costs its
  // limits once per cycle, not once per host, and up to this many silent
  // hosts still fit into one host's limits (each holds a pool thread for its
  // echo wait).
  std::size_t probes_at_once = 64;
  // How often the counted figures are written while the loop runs.
  std::chrono::milliseconds figures_every{60'000};
};

}  // namespace selvaro
