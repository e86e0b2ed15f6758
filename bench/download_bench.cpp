// Download throughput and memory against `curl -o`, both fetching the same
// large body from a local server in this process. Run by hand:
//   download_bench [MiB]   (default 1024)
#include <sys/resource.h>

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
    curl_s = std::min(curl_s, seconds_since(start));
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
  std::printf("curl -o:      best %.2f s  %.0f MiB/s\n", curl_s, size_mib / curl_s);
  std::printf("run_download: best %.2f s  %.0f MiB/s  (%s)\n", ours_s, size_mib / ours_s,
              complete ? "complete" : "INCOMPLETE");
  std::printf("throughput ratio (ours / curl): %.2f\n", curl_s / ours_s);
  std::printf("peak RSS: %.1f MiB before, %.1f MiB after (server and runtime included)\n",
              static_cast<double>(rss_before) / 1024.0,
              static_cast<double>(peak_rss_kib()) / 1024.0);
  std::printf("updates: %llu repaint requests per download\n",
              static_cast<unsigned long long>(repaints));
  std::printf("final status: %s\n", final_text.c_str());
  return complete ? 0 : 1;
}
