// selvaro-scan: the scanner tab on the command line. Runs the same scan run,
// prints the findings as the export's bytes (JSON or CSV) on stdout.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/open_file_limit.hpp"
#include "core/runtime.hpp"
#include "core/task_context.hpp"
#include "core/version.hpp"
#include "devices/device_keeper.hpp"
#include "net/link_target.hpp"
#include "net/ports.hpp"
#include "net/targets.hpp"
#include "scanner/csv_export.hpp"
#include "scanner/host_sightings.hpp"
#include "scanner/host_step.hpp"
#include "scanner/json_export.hpp"
#include "scanner/scan_progress.hpp"
#include "scanner/scan_request_check.hpp"
#include "scanner/scan_run.hpp"
#include "scanner/scan_targets.hpp"
#include "scanner/scanner_state.hpp"

namespace {

// The usage text around the host steps' flags, which come from the table.
constexpr const char* kUsageStart = "usage: selvaro-scan [--format json|csv]";
constexpr const char* kUsageSynopsis =
    " [--ipv6-neighbours]\n"
    "                    [--stats] [--max-findings N] TARGET PORTS\n"
    "       selvaro-scan --list TARGET\n"
    "\n"
    "Scans TARGET (address, network such as 198.18.0.0/24, IPv4 range such as\n"
    "198.18.0.1-50, or host name) on the comma-separated PORTS, as the scanner\n"
    "tab does, and prints the findings on stdout in the form of the tab's\n"
    "export. An IPv6 network of a local link too large to count through\n"
    "(fd00:1::/64, fe80::/64%eth0) or ff02::1%eth0 is discovered first: one\n"
    "echo to all its nodes, and the neighbour entries confirmed lately.\n"
    "PORTS given as @FILE is read from FILE; every entry must be a port from\n"
    "0 to 65535. While stderr is a terminal, it shows how many hosts are done.\n"
    "\n"
    "  --format F  json (the default) or csv\n";
constexpr const char* kUsageRest =
    "  --ipv6-neighbours\n"
    "              with an IPv4 target on a local link, also find the devices'\n"
    "              IPv6 addresses (CSV column ipv6)\n"
    "  --stats     one summary line on stderr at the end: addresses, findings,\n"
    "              wall time in ms and peak RSS in KiB\n"
    "  --max-findings N\n"
    "              stop the scan at N findings (default 1000000); the findings\n"
    "              up to there are printed\n"
    "  --list      only print the addresses TARGET expands to, one a line\n"
    "              (no probes; a host name is still looked up)\n"
    "  --help      this text\n"
    "  --version   the program's name and version\n"
    "\n"
    "Exit status: 0 when the scan ran to its end; 1 when it could not start\n"
    "(no usable target or ports), ran out of file descriptors or could not\n"
    "write its output, said on stderr; 2 on a usage error (also a PORTS entry\n"
    "that is no port); 3 when it stopped at the findings limit, said on\n"
    "stderr. --list exits the same way: 1 when TARGET gives no address.\n";

// Where an option's help starts; a longer option has it on the next line.
constexpr std::size_t kHelpColumn = 14;

std::string usage_text() {
  std::string text = kUsageStart;
  for (const selvaro::HostStep* step : selvaro::optional_steps()) {
    text += " [";
    text += step->option->flag;
    text += "]";
  }
  text += kUsageSynopsis;
  for (const selvaro::HostStep* step : selvaro::optional_steps()) {
    const std::string flag = step->option->flag;
    text += "  ";
    text += flag;
    if (2 + flag.size() + 2 <= kHelpColumn) {
      text.append(kHelpColumn - 2 - flag.size(), ' ');
    } else {
      text += "\n";
      text.append(kHelpColumn, ' ');
    }
    text += step->option->help;
    text += "\n";
  }
  text += kUsageRest;
  return text;
}

constexpr int kUsageError = 2;
constexpr int kFailed = 1;
constexpr int kFindingsLimitReached = 3;

struct Options {
  selvaro::ScanRequest request;
  selvaro::ExportFormat format = selvaro::ExportFormat::Json;
  bool list_only = false;
  bool stats = false;
  bool help = false;
  bool version = false;
};

int usage_error(std::string_view what) {
  std::cerr << "selvaro-scan: " << what << "\n" << usage_text();
  return kUsageError;
}

// The host step whose option is this flag, if any: the flag turns it off,
// or on when the step is off by default.
const selvaro::HostStep* step_of_flag(std::string_view arg) {
  for (const selvaro::HostStep* step : selvaro::optional_steps())
    if (arg == step->option->flag) return step;
  return nullptr;
}

// Null when the arguments are usable; else the exit status to leave with.
std::optional<int> parse_arguments(int argc, char** argv, Options& options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--list") {
      options.list_only = true;
    } else if (const selvaro::HostStep* step = step_of_flag(arg)) {
      options.request.steps.set(step->id, step->option->off_by_default);
    } else if (arg == "--ipv6-neighbours") {
      options.request.ipv6_neighbours = true;
    } else if (arg == "--stats") {
      options.stats = true;
    } else if (arg == "--max-findings" || arg.starts_with("--max-findings=")) {
      std::string_view value;
      if (arg == "--max-findings") {
        if (++i == argc) return usage_error("--max-findings needs a number");
        value = argv[i];
      } else {
        value = arg.substr(arg.find('=') + 1);
      }
      std::uint64_t limit = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), limit);
      if (error != std::errc{} || end != value.data() + value.size() || limit == 0)
        return usage_error("--max-findings needs a number from 1 on, not " + std::string(value));
      options.request.findings_limit = limit;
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
  if (options.help || options.version) return std::nullopt;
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
  // The window drops such an entry; a script would scan fewer ports than it
  // asked for and never know.
  if (const auto entry = selvaro::first_invalid_port_entry(options.request.ports))
    return usage_error("PORTS entry \"" + std::string(*entry) + "\" is no port (0 to 65535)");
  return std::nullopt;
}

// Stdout through stdio, keeping the first failure's reason: output that did
// not arrive (a full disk, a closed pipe) must not end with status 0.
class Stdout {
 public:
  void write(std::string_view bytes) {
    if (error_ || bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) error_ = errno;
  }
  // Flushes what is buffered; the reason of the first failure, or null.
  std::optional<std::string> finish() {
    if (!error_ && std::fflush(stdout) != 0) error_ = errno;
    if (!error_) return std::nullopt;
    return std::error_code(error_, std::generic_category()).message();
  }

 private:
  int error_ = 0;
};

int write_failed(const std::string& reason) {
  std::cerr << "selvaro-scan: cannot write the output: " << reason << "\n";
  return kFailed;
}

int list_addresses(const std::string& target) {
  const auto targets = selvaro::expand_scan_target(target, [](const selvaro::LinkDiscoveryNote& n) {
    if (n.addresses) std::cerr << selvaro::link_discovery_text(n) << "\n";
  });
  selvaro::ScanRequest request;  // an echo sweep: only the target can fail
  request.target = target;
  if (const auto problem = selvaro::scan_request_problem(request, targets)) {
    std::cerr << "selvaro-scan: " << *problem << "\n";
    return kFailed;
  }
  Stdout out;
  std::string chunk;
  for (const auto& address : targets.list) {
    chunk += selvaro::address_text(address);
    chunk += '\n';
    if (chunk.size() > (1 << 16)) {
      out.write(chunk);
      chunk.clear();
    }
  }
  out.write(chunk);
  if (const auto error = out.finish()) return write_failed(*error);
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
  std::string discovery;
  if (progress.discovery) discovery = "  " + selvaro::link_discovery_text(*progress.discovery);
  std::fprintf(stderr, "\r%s  %s%s", overlay.c_str(), elapsed.c_str(), discovery.c_str());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const auto status = parse_arguments(argc, argv, options)) return *status;
  if (options.help) {
    std::cout << usage_text();
    return 0;
  }
  if (options.version) {
    std::cout << selvaro::kVersionLine << "\n";
    return 0;
  }
  if (options.list_only) return list_addresses(options.request.target);

  // A link's hosts are discovered by the run itself: one echo to all nodes
  // per run, so here only whether the link is local.
  std::optional<std::string> problem;
  if (selvaro::parse_link_target(options.request.target)) {
    problem = selvaro::link_target_problem(options.request.target);
    if (!problem) problem = selvaro::ports_problem(options.request);
  } else {
    problem = selvaro::scan_request_problem(options.request,
                                            selvaro::expand_target(options.request.target));
  }
  if (problem) {
    std::cerr << "selvaro-scan: " << *problem << "\n";
    return kFailed;
  }

  selvaro::raise_open_file_limit();
  std::string error;
  // One worker: the scan runs on the runtime's single thread of its own,
  // nothing else needs more.
  auto runtime = selvaro::Runtime::create(error, 1);
  if (!runtime) {
    std::cerr << "selvaro-scan: runtime: " << error << "\n";
    return kFailed;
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
  state.steps = options.request.steps;
  state.ipv6_neighbours = options.request.ipv6_neighbours;
  state.findings_limit = options.request.findings_limit;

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
  Stdout out;
  if (options.format == selvaro::ExportFormat::Csv) {
    // Only the CSV names makers; the registry is read for it alone.
    out.write(selvaro::export_csv(findings, state.vendors->get().get()));
  } else {
    out.write(selvaro::export_json(findings));
  }
  const auto write_error = out.finish();
  // What the run saw goes into the device list the window shows too.
  if (!findings.empty()) {
    selvaro::DeviceKeeper devices(selvaro::DevicesStore(selvaro::devices_path_from_env()), {});
    devices.load();
    devices.merge(selvaro::sightings_of(findings));
  }
  if (options.stats) {
    std::fprintf(
        stderr, "addresses=%llu findings=%zu wall_ms=%lld peak_rss_kib=%ld\n",
        static_cast<unsigned long long>(state.progress->copy().total.value_or(0)), findings.size(),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(wall).count()),
        peak_rss_kib());
  }
  if (write_error) return write_failed(*write_error);
  const auto end = state.report->copy().end;
  if (end && end->out_of_descriptors) {
    std::cerr << "selvaro-scan: no free file descriptors: the scan stopped after " << end->probed
              << " hosts; the findings up to there are printed\n";
    return kFailed;
  }
  if (state.progress->copy().findings_limit_reached) {
    std::cerr << "selvaro-scan: findings limit of " << state.findings_limit
              << " reached: the scan stopped there; the findings up to it are printed\n";
    return kFindingsLimitReached;
  }
  return 0;
}
