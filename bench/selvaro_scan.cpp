// selvaro-scan: the scanner engine without a window, for benchmarks and
// reviews. Runs the real scan run on the given texts, prints the findings as
// the export's JSON bytes on stdout and one summary line on stderr.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/runtime.hpp"
#include "core/task_context.hpp"
#include "net/targets.hpp"
#include "scanner/json_export.hpp"
#include "scanner/scan_run.hpp"
#include "scanner/scanner_state.hpp"

namespace {

constexpr const char* kUsage =
    "usage: selvaro-scan [--no-icmp] [--no-rdns] TARGET PORTS\n"
    "       selvaro-scan --list TARGET\n"
    "\n"
    "Scans TARGET (address, network, IPv4 range or host name) on the\n"
    "comma-separated PORTS, exactly as the scanner tab does, and prints the\n"
    "findings as the export's JSON on stdout. PORTS given as @FILE is read\n"
    "from FILE (for port lists longer than one argument may be). Stderr gets\n"
    "one summary line:\n"
    "addresses, findings, wall time in ms and peak RSS in KiB.\n"
    "\n"
    "  --no-icmp   no ICMP echo probes (they need the raw-socket privilege)\n"
    "  --no-rdns   no reverse name lookups\n"
    "  --list      only print the addresses TARGET expands to, one a line\n"
    "              (no probes; a host name is still looked up)\n"
    "  --help      this text\n";

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  selvaro::ScanRequest request;
  std::vector<std::string> positional;
  bool list_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--list") {
      list_only = true;
    } else if (arg == "--no-icmp") {
      request.icmp_enabled = false;
    } else if (arg == "--no-rdns") {
      request.reverse_dns_enabled = false;
    } else if (arg.starts_with("--")) {
      std::cerr << "selvaro-scan: unknown option " << arg << "\n" << kUsage;
      return 2;
    } else {
      positional.emplace_back(arg);
    }
  }
  if (list_only && positional.size() == 1) {
    std::string out;
    for (const auto& address : selvaro::parse_targets(positional[0])) {
      out += selvaro::address_text(address);
      out += '\n';
      if (out.size() > (1 << 16)) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  if (list_only || positional.size() != 2) {
    std::cerr << kUsage;
    return 2;
  }
  request.target = positional[0];
  request.ports = positional[1];
  if (request.ports.starts_with("@")) {
    std::ifstream in(request.ports.substr(1), std::ios::binary);
    if (!in) {
      std::cerr << "selvaro-scan: cannot read " << request.ports.substr(1) << "\n";
      return 2;
    }
    request.ports.assign(std::istreambuf_iterator<char>(in), {});
  }

  std::string error;
  auto runtime = selvaro::Runtime::create(error);
  if (!runtime) {
    std::cerr << "selvaro-scan: runtime: " << error << "\n";
    return 1;
  }
  // Counted separately (for a name this is a second lookup).
  const auto addresses = selvaro::parse_targets(request.target).size();

  const auto ctx = std::make_shared<selvaro::TaskContext>(*runtime);
  selvaro::ScannerState state;
  state.target = request.target;
  state.ports = request.ports;
  state.icmp_enabled = request.icmp_enabled;
  state.reverse_dns_enabled = request.reverse_dns_enabled;
  const auto start = std::chrono::steady_clock::now();
  selvaro::start_scan(state, *ctx);
  // The run's end is its last repaint request; the flag falls just before it.
  while (state.run.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto wall = std::chrono::steady_clock::now() - start;
  runtime->shutdown();

  const auto findings = state.results->copy();
  const std::string json = selvaro::export_json(findings);
  std::fwrite(json.data(), 1, json.size(), stdout);
  std::fflush(stdout);
  std::fprintf(
      stderr, "addresses=%llu findings=%zu wall_ms=%lld peak_rss_kib=%ld\n",
      static_cast<unsigned long long>(addresses), findings.size(),
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(wall).count()),
      peak_rss_kib());
  return 0;
}
