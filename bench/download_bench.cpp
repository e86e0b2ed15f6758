// Download throughput and memory against `curl -o`, both fetching the same
// large body from a local server in this process. The download flushes its
// file to the disk and hashes it, so curl is timed with the same work done
// after it: an fsync of its file, and then also `sha256sum`. Run by hand:
//   download_bench [MiB]   (default 1024)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/task_context.hpp"
#include "downloader/download_task.hpp"
#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/runtime.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace selvaro;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool fsync_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const auto no_proxies = testing::without_proxies();  // loopback only
  const std::string piece(1 << 20, 'x');
  testing::HttpServer server([&](const testing::HttpRequest&) {
    testing::HttpReply reply;
    reply.head = testing::http_head(200, "OK", {{"Content-Length", std::to_string(mib << 20)}});
    reply.body = {piece};
    reply.repeat = mib;
    return reply;
  });
  testing::TempDir dir;
  const std::string url = server.url("/big.bin");
  const long rss_before = peak_rss_kib();

  // Alternating runs, best of each: the machine's other load varies.
  constexpr int kRounds = 3;
  double curl_s = 1e9;
  double curl_fsync_s = 1e9;
  double curl_fsync_sum_s = 1e9;
  double ours_s = 1e9;
  bool complete = true;
  std::uint64_t repaints = 0;
  std::string final_text;
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    auto curl =
        testing::ChildProcess::start({"curl", "-s", "-o", (dir / "curl.bin").string(), url});
    if (curl.wait(600s) != 0) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    const double fetched = seconds_since(start);
    if (!fsync_file(dir / "curl.bin")) {
      std::fprintf(stderr, "fsync failed\n");
      return 1;
    }
    const double synced = seconds_since(start);
    auto sum = testing::ChildProcess::start({"sha256sum", (dir / "curl.bin").string()}, {}, true);
    if (sum.wait(600s) != 0) {
      std::fprintf(stderr, "sha256sum failed\n");
      return 1;
    }
    curl_s = std::min(curl_s, fetched);
    curl_fsync_s = std::min(curl_fsync_s, synced);
    curl_fsync_sum_s = std::min(curl_fsync_sum_s, seconds_since(start));
    std::filesystem::remove(dir / "curl.bin");

    auto runtime = testing::make_runtime();
    auto ctx = std::make_shared<TaskContext>(*runtime);
    auto status = make_shared_value<std::string>();
    start = Clock::now();
    const RunGuard guard;
    ctx->spawn(
        run_download(url, dir.path().string(), status, std::move(*guard.start(ctx->handle()))));
    while (guard.running()) std::this_thread::sleep_for(1ms);
    ours_s = std::min(ours_s, seconds_since(start));
    complete = complete && std::filesystem::file_size(dir / "big.bin") == (mib << 20);
    std::filesystem::remove(dir / "big.bin");
    runtime->shutdown();
    repaints = ctx->repaint_requests();
    final_text = status->copy();
  }

  const double size_mib = static_cast<double>(mib);
  std::printf("size: %zu MiB\n", mib);
  const auto line = [&](const char* name, double s) {
    std::printf("%-32s best %6.2f s  %5.0f MiB/s  throughput ours/peer %.2f\n", name, s,
                size_mib / s, s / ours_s);
  };
  line("curl -o", curl_s);
  line("curl -o, fsync", curl_fsync_s);
  line("curl -o, fsync, sha256sum", curl_fsync_sum_s);
  std::printf("%-32s best %6.2f s  %5.0f MiB/s  (%s, flushed and hashed)\n", "run_download", ours_s,
              size_mib / ours_s, complete ? "complete" : "INCOMPLETE");
  std::printf("peak RSS: %.1f MiB before, %.1f MiB after (server and runtime included)\n",
              static_cast<double>(rss_before) / 1024.0,
              static_cast<double>(peak_rss_kib()) / 1024.0);
  std::printf("updates: %llu repaint requests per download\n",
              static_cast<unsigned long long>(repaints));
  std::printf("final status: %s\n", final_text.c_str());
  return complete ? 0 : 1;
}
