// selvaro-scan: the scanner tab on the command line. Runs the same scan run,
// prints the findings as the export's bytes (JSON or CSV) on stdout.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/open_file_limit.hpp"
#include "core/runtime.hpp"
#include "core/task_context.hpp"
#include "net/targets.hpp"
#include "scanner/csv_export.hpp"
#include "scanner/json_export.hpp"
#include "scanner/scan_progress.hpp"
#include "scanner/scan_request_check.hpp"
#include "scanner/scan_run.hpp"
#include "scanner/scanner_state.hpp"

namespace {

constexpr const char* kUsage =
    "usage: selvaro-scan [--format json|csv] [--no-icmp] [--no-rdns] [--stats] TARGET PORTS\n"
    "       selvaro-scan --list TARGET\n"
    "\n"
    "Scans TARGET (address, network such as 198.18.0.0/24, IPv4 range such as\n"
    "198.18.0.1-50, or host name) on the comma-separated PORTS, as the scanner\n"
    "tab does, and prints the findings on stdout in the form of the tab's\n"
    "export. PORTS given as @FILE is read from FILE. While stderr is a\n"
    "terminal, it shows how many hosts are done.\n"
    "\n"
    "  --format F  json (the default) or csv\n"
    "  --no-icmp   no ICMP echo probes\n"
    "  --no-rdns   no reverse name lookups\n"
    "  --stats     one summary line on stderr at the end: addresses, findings,\n"
    "              wall time in ms and peak RSS in KiB\n"
    "  --list      only print the addresses TARGET expands to, one a line\n"
    "              (no probes; a host name is still looked up)\n"
    "  --help      this text\n"
    "\n"
    "Exit status: 0 when the scan ran to its end, 1 when it could not start\n"
    "(no usable target or ports), 2 on a usage error.\n";

constexpr int kUsageError = 2;
constexpr int kCannotStart = 1;

struct Options {
  selvaro::ScanRequest request;
  selvaro::ExportFormat format = selvaro::ExportFormat::Json;
  bool list_only = false;
  bool stats = false;
  bool help = false;
};

int usage_error(std::string_view what) {
  std::cerr << "selvaro-scan: " << what << "\n" << kUsage;
  return kUsageError;
}

// Nothing when the arguments are usable; else the exit status to leave with.
std::optional<int> parse_arguments(int argc, char** argv, Options& options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--list") {
      options.list_only = true;
    } else if (arg == "--no-icmp") {
      options.request.icmp_enabled = false;
    } else if (arg == "--no-rdns") {
      options.request.reverse_dns_enabled = false;
    } else if (arg == "--stats") {
      options.stats = true;
    } else if (arg == "--format" || arg.starts_with("--format=")) {
      std::string_view value;
      if (arg == "--format") {
        if (++i == argc) return usage_error("--format needs json or csv");
        value = argv[i];
      } else {
        value = arg.substr(arg.find('=') + 1);
      }
      if (value == "json") {
        options.format = selvaro::ExportFormat::Json;
      } else if (value == "csv") {
        options.format = selvaro::ExportFormat::Csv;
      } else {
        return usage_error("unknown format " + std::string(value) + " (json or csv)");
      }
    } else if (arg.starts_with("-") && arg != "-") {
      return usage_error("unknown option " + std::string(arg));
    } else {
      positional.emplace_back(arg);
    }
  }
  if (options.help) return std::nullopt;
  if (positional.size() != (options.list_only ? 1u : 2u)) {
    return usage_error(options.list_only ? "--list takes one TARGET" : "TARGET and PORTS needed");
  }
  options.request.target = positional[0];
  if (options.list_only) return std::nullopt;
  options.request.ports = positional[1];
  if (options.request.ports.starts_with("@")) {
    const std::string file = options.request.ports.substr(1);
    std::ifstream in(file, std::ios::binary);
    if (!in) return usage_error("cannot read " + file);
    options.request.ports.assign(std::istreambuf_iterator<char>(in), {});
  }
  return std::nullopt;
}

void write_stdout(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

int list_addresses(const std::string& target) {
  std::string out;
  for (const auto& address : selvaro::parse_targets(target)) {
    out += selvaro::address_text(address);
    out += '\n';
    if (out.size() > (1 << 16)) {
      write_stdout(out);
      out.clear();
    }
  }
  write_stdout(out);
  return 0;
}

long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// "\r12 / 256 Hosts  Laufzeit: 00:03" on the terminal, redrawn in place.
void show_progress(const selvaro::ScanProgress& progress) {
  const std::string overlay = selvaro::progress_overlay(progress);
  const std::string elapsed =
      selvaro::elapsed_text(std::chrono::steady_clock::now() - progress.started);
  std::fprintf(stderr, "\r%s  %s", overlay.c_str(), elapsed.c_str());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const auto status = parse_arguments(argc, argv, options)) return *status;
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  if (options.list_only) return list_addresses(options.request.target);

  const auto targets = selvaro::parse_targets(options.request.target);
  if (const auto problem = selvaro::scan_request_problem(options.request, targets)) {
    std::cerr << "selvaro-scan: " << *problem << "\n";
    return kCannotStart;
  }

  selvaro::raise_open_file_limit();
  std::string error;
  // One worker: a scan waits on the network, not on the processor, and a
  // single thread hands nothing over between threads.
  auto runtime = selvaro::Runtime::create(error, 1);
  if (!runtime) {
    std::cerr << "selvaro-scan: runtime: " << error << "\n";
    return kCannotStart;
  }
  selvaro::ScannerState state;
  // The run's end is its last repaint request (the flag falls just before
  // it): only that one wakes the waiting thread.
  std::mutex end_mutex;
  std::condition_variable end_seen;
  const auto ctx = std::make_shared<selvaro::TaskContext>(*runtime, [&] {
    if (state.run.running()) return;
    const std::lock_guard lock(end_mutex);
    end_seen.notify_all();
  });
  state.target = options.request.target;
  state.ports = options.request.ports;
  state.icmp_enabled = options.request.icmp_enabled;
  state.reverse_dns_enabled = options.request.reverse_dns_enabled;

  const bool progress = ::isatty(STDERR_FILENO) == 1;
  const auto start = std::chrono::steady_clock::now();
  selvaro::start_scan(state, *ctx);
  // The run's end is its last repaint request; the flag falls just before it.
  {
    std::unique_lock lock(end_mutex);
    while (state.run.running()) {
      end_seen.wait_for(lock, std::chrono::milliseconds(200));
      if (progress) show_progress(state.progress->copy());
    }
  }
  const auto wall = std::chrono::steady_clock::now() - start;
  runtime->shutdown();
  if (progress) {
    show_progress(state.progress->copy());
    std::fputs("\n", stderr);
  }

  const auto findings = state.results->copy();
  if (options.format == selvaro::ExportFormat::Csv) {
    // Only the CSV names makers; the registry is read for it alone.
    write_stdout(selvaro::export_csv(findings, state.vendors->get().get()));
  } else {
    write_stdout(selvaro::export_json(findings));
  }
  std::fflush(stdout);
  if (options.stats) {
    std::fprintf(
        stderr, "addresses=%llu findings=%zu wall_ms=%lld peak_rss_kib=%ld\n",
        static_cast<unsigned long long>(targets.size()), findings.size(),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(wall).count()),
        peak_rss_kib());
  }
  return 0;
}
