// What "Dienste erkennen" costs a scan: 100 ports of 127.0.0.1 in a private
// network namespace, 46 with an SSH-like greeting, 46 web servers and the 8
// TLS ports with a TLS server (a self-signed certificate, a page on 443 and
// 8443). Prints the wall time of each kind of service probed alone, the
// scan with and without the detection (goal: it adds at most 1.2× the
// slowest single service, and at most 20 ms of processor time per port), and
// `nmap -sV --version-light` on the same ports where it is installed (goal:
// at most 0.5× its wall time). The servers run in a child process, so the
// processor time is the scan's alone. Needs root; run by hand:
// service_bench [runs]. Nothing leaves the namespace.
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/ip/address.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/service_probe.hpp"
#include "support/netns.hpp"
#include "support/scan_fixture.hpp"
#include "support/test_certificates.hpp"

using namespace selvaro;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kGreetingPorts = 46, kWebPorts = 46;
constexpr std::uint16_t kGreetingBase = 21000, kWebBase = 22000;
const std::vector<std::uint16_t> kTlsPorts = {443, 8443, 993, 995, 465, 636, 853, 5061};

void answer_greeting(int fd) {
  static constexpr char kLine[] = "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n";
  (void)::send(fd, kLine, sizeof kLine - 1, MSG_NOSIGNAL);
  char buffer[256];
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 2000) > 0) (void)::recv(fd, buffer, sizeof buffer, 0);
}

void answer_web(int fd) {
  std::string request;
  char buffer[2048];
  const auto until = Clock::now() + std::chrono::seconds(3);
  while (request.find("\r\n\r\n") == std::string::npos && Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  static constexpr char kPage[] =
      "HTTP/1.1 200 OK\r\nServer: nginx/1.22.1\r\nConnection: close\r\n\r\n"
      "<html><title>Router</title></html>";
  (void)::send(fd, kPage, sizeof kPage - 1, MSG_NOSIGNAL);
}

// The servers, one accepting thread per port; runs until killed.
[[noreturn]] void serve_all() {
  const auto key = testing::make_test_key();
  const auto certificate =
      testing::make_test_certificate({"nas.local", "Heim", "DNS:nas.local", -1, 47}, key.get());
  std::vector<std::thread> threads;
  const auto serve = [&](std::uint16_t port, auto answer) {
    auto listener = testing::listen_tcp_here("127.0.0.1", port);
    if (!listener.valid()) {
      std::fprintf(stderr, "service_bench: port %u is taken\n", port);
      std::_Exit(1);
    }
    threads.emplace_back([l = std::move(listener), answer] {
      for (;;) {
        const int fd = ::accept4(l.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::thread([fd, answer] {
          answer(fd);
          ::close(fd);
        }).detach();
      }
    });
  };
  for (int i = 0; i < kGreetingPorts; ++i)
    serve(static_cast<std::uint16_t>(kGreetingBase + i), &answer_greeting);
  for (int i = 0; i < kWebPorts; ++i) serve(static_cast<std::uint16_t>(kWebBase + i), &answer_web);
  for (const std::uint16_t port : kTlsPorts) {
    const bool web = port == 443 || port == 8443;
    serve(port, [c = certificate.get(), k = key.get(), web](int fd) {
      std::string sni;
      testing::serve_tls(fd, {c, k, web}, sni);
    });
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) ::pause();
}

std::string port_list() {
  std::string list;
  const auto add = [&](unsigned p) {
    if (!list.empty()) list += ',';
    list += std::to_string(p);
  };
  for (int i = 0; i < kGreetingPorts; ++i) add(kGreetingBase + static_cast<unsigned>(i));
  for (int i = 0; i < kWebPorts; ++i) add(kWebBase + static_cast<unsigned>(i));
  for (const std::uint16_t p : kTlsPorts) add(p);
  return list;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct ScanFigures {
  double wall = 0, cpu = 0;
  std::size_t detected = 0;
};

ScanFigures scan(const std::string& ports, bool services) {
  testing::ScanFixture f;
  StepSet steps;
  steps.set(StepId::Services, services);
  const double cpu_before = cpu_seconds();
  const auto start = Clock::now();
  f.start("127.0.0.1", ports, steps);
  if (!f.wait_idle(std::chrono::seconds(120))) {
    std::fprintf(stderr, "service_bench: the scan did not end\n");
    std::exit(1);
  }
  ScanFigures out{seconds_since(start), cpu_seconds() - cpu_before, 0};
  for (const ScanResult& r : f.results())
    if (r.service) ++out.detected;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (::unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0) {
    std::fprintf(stderr, "service_bench: needs root for a network namespace of its own\n");
    return 1;
  }
  int ready[2];
  if (::pipe(ready) != 0) return 1;
  const pid_t servers = ::fork();
  if (servers == 0) {
    ::dup2(ready[1], STDOUT_FILENO);
    serve_all();
  }
  char byte = 0;
  if (::read(ready[0], &byte, 1) != 1) return 1;

  // Each kind of service alone, as one port's probe.
  const auto localhost = asio::ip::make_address("127.0.0.1");
  double slowest = 0;
  for (const auto& [name, port] : {std::pair{"greeting", kGreetingBase}, std::pair{"web", kWebBase},
                                   std::pair{"tls", std::uint16_t(443)}}) {
    std::vector<double> walls;
    for (int i = 0; i < runs; ++i) {
      const auto start = Clock::now();
      (void)probe_service(localhost, port, std::nullopt);
      walls.push_back(seconds_since(start));
    }
    std::printf("single %s service: %.3f s\n", name, median(walls));
    slowest = std::max(slowest, median(walls));
  }

  const std::string ports = port_list();
  std::vector<double> with, without, cpu_with, cpu_without;
  std::size_t detected = 0;
  for (int i = 0; i < runs; ++i) {
    const ScanFigures off = scan(ports, false);
    const ScanFigures on = scan(ports, true);
    without.push_back(off.wall);
    with.push_back(on.wall);
    cpu_without.push_back(off.cpu);
    cpu_with.push_back(on.cpu);
    detected = on.detected;
  }
  const double added = median(with) - median(without);
  const double cpu_per_port = (median(cpu_with) - median(cpu_without)) / 100.0 * 1000.0;
  std::printf(
      "100 ports: without detection %.3f s, with %.3f s (medians of %d), added %.3f s = %.2fx "
      "the slowest single service (goal <= 1.2x); %.2f ms CPU per port (goal <= 20 ms); %zu "
      "services detected\n",
      median(without), median(with), runs, added, added / slowest, cpu_per_port, detected);

  if (std::system("command -v nmap >/dev/null 2>&1") == 0) {
    std::string command = "nmap -sV --version-light -Pn -n -p ";
    command += ports;
    command += " 127.0.0.1 >/dev/null 2>&1";
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double nmap_wall = seconds_since(start);
    std::printf(
        "nmap -sV --version-light: %.3f s (status %d); ours with detection %.3f s: %.2fx "
        "(goal <= 0.5x)\n",
        nmap_wall, status, median(with), median(with) / nmap_wall);
  } else {
    std::printf("nmap: not installed, no comparison\n");
  }
  ::kill(servers, SIGKILL);
  ::waitpid(servers, nullptr, 0);
  return 0;
}
