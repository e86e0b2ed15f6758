#include "net/service_probe.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/unique_fd.hpp"
#include "core/version.hpp"
#include "net/service_texts.hpp"
#include "net/tls_certificate.hpp"
#include "support/netns.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certificates.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A server on 127.0.0.1 of the test's own: takes one connection (waiting at
// most 5 s for it) and hands it to `serve` on a thread of its own.
class OneConnectionServer {
 public:
  explicit OneConnectionServer(std::function<void(int)> serve)
      : listener_(testing::listen_tcp_here("127.0.0.1")) {
    thread_ = std::thread([this, serve = std::move(serve)] { run(serve); });
  }
  ~OneConnectionServer() { thread_.join(); }
  OneConnectionServer(const OneConnectionServer&) = delete;
  OneConnectionServer& operator=(const OneConnectionServer&) = delete;

  std::uint16_t port() const { return listener_.port(); }

 private:
  void run(const std::function<void(int)>& serve) {
    pollfd entry{listener_.fd(), POLLIN, 0};
    if (::poll(&entry, 1, 5000) != 1) return;
    const UniqueFd fd(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd) return;
    const timeval bound{5, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    serve(fd.get());
  }

  testing::TcpListener listener_;
  std::thread thread_;
};

void send_text(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Reads until the head of a request ended, the peer closed or 5 s passed.
std::string read_request_head(int fd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  return request;
}

// Waits (5 s at most) for the peer to close, counting what it sends.
std::size_t drain_until_closed(int fd) {
  std::size_t total = 0;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return total;
    total += static_cast<std::size_t>(got);
  }
}

ServiceInfo probe_here(std::uint16_t port, const ServiceProbeLimits& limits = {},
                       const std::optional<std::string>& sni = std::nullopt) {
  return probe_service(asio::ip::make_address("127.0.0.1"), port, sni, limits);
}

TEST(ServiceProbe, SshGreetingIsKeptAndNothingIsSent) {
  std::atomic<std::size_t> received{99};
  std::optional<ServiceInfo> info;
  {
    OneConnectionServer server([&](int fd) {
      send_text(fd, "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n");
      received = drain_until_closed(fd);
    });
    info = probe_here(server.port());
  }
  EXPECT_EQ(info->greeting, "SSH-2.0-OpenSSH_9.2p1 Debian-2");
  EXPECT_FALSE(info->http);
  EXPECT_FALSE(info->tls);
  EXPECT_EQ(received, 0u);
  EXPECT_EQ(service_text(*info), "OpenSSH 9.2");
}

TEST(ServiceProbe, SilentServiceIsAskedForItsPageOnce) {
  std::string request;
  std::optional<ServiceInfo> info;
  {
    OneConnectionServer server([&](int fd) {
      request = read_request_head(fd);
      send_text(fd,
                "HTTP/1.1 302 Found\r\nServer: nginx/1.22.1\r\nLocation: http://127.0.0.2/\r\n"
                "Content-Type: text/html\r\n\r\n<html><head><title>Anmeldung &amp; "
                "Status</title></head></html>");
    });
    ServiceProbeLimits limits;
    limits.greeting_wait = 300ms;
    info = probe_here(server.port(), limits);
  }
  EXPECT_EQ(info->http, (HttpHead{302, "nginx/1.22.1", "Anmeldung & Status"}));
  EXPECT_FALSE(info->greeting);
  EXPECT_FALSE(info->https);
  EXPECT_EQ(service_text(*info), "nginx 1.22");
  EXPECT_TRUE(request.starts_with("GET / HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("\r\nUser-Agent: " + std::string(kUserAgent) + "\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nHost: 127.0.0.1:"), std::string::npos);
}

// What hostile or odd services cost: never more than the limits.
TEST(ServiceProbe, EveryReadIsBounded) {
  ServiceProbeLimits limits;
  limits.greeting_wait = 300ms;
  limits.http_wait = 400ms;
  struct Case {
    const char* name;
    std::function<void(int)> serve;
    std::function<void(const ServiceInfo&)> check;
    milliseconds at_least;
  };
  const std::string ten_mb(std::size_t{10} * 1024 * 1024, 'a');
  const std::vector<Case> cases = {
      {"ten megabytes unasked", [&](int fd) { send_text(fd, ten_mb); },
       [](const ServiceInfo& info) { EXPECT_EQ(info.greeting, std::string(kMaxGreeting, 'a')); },
       0ms},
      {"ten megabytes of page",
       [&](int fd) {
         read_request_head(fd);
         send_text(fd, "HTTP/1.1 200 OK\r\nServer: big\r\n\r\n");
         send_text(fd, ten_mb);
       },
       [](const ServiceInfo& info) {
         EXPECT_EQ(info.http, (HttpHead{200, "big", ""}));
       },
       0ms},
      {"silent and holding", [](int fd) { drain_until_closed(fd); },
       [](const ServiceInfo& info) { EXPECT_EQ(info, ServiceInfo{}); },
       limits.greeting_wait + limits.http_wait},
      {"binary", [](int fd) { send_text(fd, std::string("\x00\x01\x02\xfe\r\n", 6)); },
       [](const ServiceInfo& info) { EXPECT_EQ(info.greeting, "\\x00\\x01\\x02\\xFE"); }, 0ms},
      {"closes at once", [](int) {},
       [](const ServiceInfo& info) { EXPECT_EQ(info, ServiceInfo{}); }, 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ServiceInfo> info;
    milliseconds took{};
    {
      OneConnectionServer server(c.serve);
      const auto start = std::chrono::steady_clock::now();
      info = probe_here(server.port(), limits);
      took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    }
    c.check(*info);
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, limits.greeting_wait + limits.http_wait + 300ms);
  }
}

TEST(ServiceProbe, PrinterPortsAreNeverConnectedTo) {
  const auto listener = testing::listen_tcp_here("127.0.0.1");
  ASSERT_TRUE(listener.valid());
  ServiceProbeLimits limits;
  limits.printer_ports = {listener.port()};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(probe_here(listener.port(), limits), ServiceInfo{});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
  pollfd entry{listener.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&entry, 1, 200), 0) << "a connection reached the printer";
}

TEST(ServiceProbe, TlsCertificateVerificationAndPageOverTls) {
  // Counted from before the certificates were made: whole days, exactly.
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  const auto ca_key = testing::make_test_key();
  const auto ca = testing::make_test_certificate({"Selvaro Test CA", "Selvaro", "", -1, 3650, true},
                                                 ca_key.get());
  const testing::TempDir folder;
  const auto ca_file = folder.write("ca.pem", testing::certificate_pem(ca.get()));
  const auto key = testing::make_test_key();
  const auto self_signed =
      testing::make_test_certificate({"drucker", "", "DNS:drucker", -1, 10, false}, key.get());
  const auto from_ca = testing::make_test_certificate(
      {"nas.selvaro.test", "", "DNS:nas.selvaro.test,IP:127.0.0.1", -1, 47, false}, key.get(),
      ca.get(), ca_key.get());
  const auto expired = testing::make_test_certificate(
      {"nas.selvaro.test", "", "DNS:nas.selvaro.test", -30, -2, false}, key.get(), ca.get(),
      ca_key.get());

  struct Case {
    const char* name;
    X509* certificate;
    bool web;
    std::optional<std::string> sni;
    bool verified;
    std::string_view error_part;
    std::int64_t days_left;
    bool self_signed;
  };
  const std::vector<Case> cases = {
      {"self-signed web", self_signed.get(), true, std::nullopt, false, "self-signed", 10, true},
      {"from the test CA", from_ca.get(), true, "nas.selvaro.test", true, "", 47, false},
      {"from the test CA, other name", from_ca.get(), false, "router.selvaro.test", false,
       "hostname mismatch", 47, false},
      {"expired", expired.get(), false, "nas.selvaro.test", false, "expired", -2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sni_seen;
    std::optional<ServiceInfo> info;
    {
      const testing::TestTlsServer tls{c.certificate, key.get(), c.web};
      OneConnectionServer server([&](int fd) { testing::serve_tls(fd, tls, sni_seen); });
      ServiceProbeLimits limits;
      limits.greeting_wait = 200ms;
      limits.extra_ca_file = ca_file.string();
      limits.now = now;
      limits.tls_ports = {server.port()};
      limits.https_ports = c.web ? std::vector{server.port()} : std::vector<std::uint16_t>{};
      info = probe_here(server.port(), limits, c.sni);
    }
    ASSERT_TRUE(info->tls);
    const TlsFacts& facts = *info->tls;
    EXPECT_EQ(facts.verified, c.verified) << facts.verify_error;
    EXPECT_NE(facts.verify_error.find(c.error_part), std::string::npos) << facts.verify_error;
    EXPECT_EQ(facts.verify_error.empty(), c.verified);
    EXPECT_EQ(facts.days_left, c.days_left);
    EXPECT_EQ(facts.self_signed, c.self_signed);
    EXPECT_EQ(facts.subject_cn, c.self_signed ? "drucker" : "nas.selvaro.test");
    EXPECT_EQ(facts.issuer, c.self_signed ? "CN=drucker" : "CN=Selvaro Test CA, O=Selvaro");
    EXPECT_EQ(facts.version, "TLSv1.3");
    EXPECT_EQ(sni_seen, c.sni.value_or(""));
    EXPECT_EQ(info->https, c.web);
    if (c.web) {
      EXPECT_EQ(info->http, (HttpHead{200, "nginx/1.22.1", "NAS"}));
    } else {
      EXPECT_FALSE(info->http);
    }
  }
}

}  // namespace
}  // namespace selvaro
