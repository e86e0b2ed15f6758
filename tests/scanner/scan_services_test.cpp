// "Dienste erkennen" in a scan of a host in a namespace that runs the test's
// own services: an SSH-like greeting, a web server, a TLS web server with a
// self-signed certificate, and a printer port that must receive nothing.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/scan_fixture.hpp"
#include "support/tcp_service.hpp"
#include "support/test_certificates.hpp"
#include "support/test_lan.hpp"

namespace selvaro {
namespace {

using Clock = std::chrono::steady_clock;

void send_all(int fd, const std::string& text) {
  (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// What the peer sends within `wait`, up to the end of an HTTP head.
std::string read_some(int fd, std::chrono::milliseconds wait) {
  std::string got;
  const auto until = Clock::now() + wait;
  while (Clock::now() < until && got.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char buffer[2048];
    const auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

const ScanResult* row(const std::vector<ScanResult>& rows, std::uint16_t port) {
  for (const auto& r : rows)
    if (r.port == port) return &r;
  return nullptr;
}

TEST(ScanServices, EachOpenPortSaysWhatAnswersAndThePrinterHearsNothing) {
  std::string why;
  auto lan = testing::TestLan::create(why);
  if (!lan) GTEST_SKIP() << why;
  constexpr int kHost = 5;
  ASSERT_TRUE(lan->add_host(kHost, "00:1b:21:00:35:05"));
  const std::string any = "0.0.0.0";

  std::atomic<std::size_t> ssh_heard{0};
  testing::TcpService ssh(lan->listen_tcp(kHost, any, 22), [&](int fd) {
    send_all(fd, "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n");
    ssh_heard += read_some(fd, std::chrono::milliseconds(300)).size();
  });
  std::string web_request;
  testing::TcpService web(lan->listen_tcp(kHost, any, 80), [&](int fd) {
    web_request = read_some(fd, std::chrono::seconds(2));
    send_all(fd,
             "HTTP/1.1 200 OK\r\nServer: nginx/1.22.1\r\nContent-Type: text/html\r\n"
             "Connection: close\r\n\r\n<html><head><title>FRITZ!Box</title></head></html>");
  });
  const auto key = testing::make_test_key();
  const auto certificate =
      testing::make_test_certificate({"nas.local", "Heim", "DNS:nas.local", -1, 10}, key.get());
  std::string sni;
  const testing::TestTlsServer tls{certificate.get(), key.get(), true};
  testing::TcpService https(lan->listen_tcp(kHost, any, 443),
                            [&](int fd) { testing::serve_tls(fd, tls, sni); });
  std::atomic<std::size_t> printed{0};
  testing::TcpService printer(lan->listen_tcp(kHost, any, 9100), [&](int fd) {
    printed += read_some(fd, std::chrono::milliseconds(300)).size();
  });

  testing::ScanFixture f;
  f.start(lan->v4(kHost), "22,80,443,9100", {StepId::Services});
  ASSERT_TRUE(f.wait_idle(std::chrono::seconds(30)));
  const auto rows = f.results();

  const ScanResult* s = row(rows, 22);
  ASSERT_TRUE(s && s->service);
  EXPECT_EQ(s->service->greeting, "SSH-2.0-OpenSSH_9.2p1 Debian-2");
  EXPECT_EQ(ssh_heard, 0u) << "a service that greets is sent nothing";

  const ScanResult* w = row(rows, 80);
  ASSERT_TRUE(w && w->service && w->service->http);
  EXPECT_EQ(w->service->http->status, 200);
  EXPECT_EQ(w->service->http->server, "nginx/1.22.1");
  EXPECT_EQ(w->service->http->title, "FRITZ!Box");
  EXPECT_FALSE(w->service->https);
  EXPECT_NE(web_request.find("GET / HTTP/1.1\r\n"), std::string::npos) << web_request;
  EXPECT_NE(web_request.find("User-Agent: Selvaro/"), std::string::npos) << web_request;

  const ScanResult* t = row(rows, 443);
  ASSERT_TRUE(t && t->service && t->service->tls);
  EXPECT_EQ(t->service->tls->subject_cn, "nas.local");
  EXPECT_TRUE(t->service->tls->self_signed);
  EXPECT_FALSE(t->service->tls->verified);
  EXPECT_GE(t->service->tls->days_left, 9);
  EXPECT_LE(t->service->tls->days_left, 10);
  EXPECT_TRUE(t->service->https);
  ASSERT_TRUE(t->service->http);
  EXPECT_EQ(t->service->http->title, "NAS");

  // The printer's port is found open and never spoken to.
  const ScanResult* p = row(rows, 9100);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->service);
  EXPECT_EQ(printed, 0u);
  EXPECT_EQ(printer.connections(), 1) << "only the probe's own connect";
  EXPECT_EQ(ssh.connections(), 2) << "the probe, then one for the greeting";
}

TEST(ScanServices, OffByDefaultNothingIsAsked) {
  std::string why;
  auto lan = testing::TestLan::create(why);
  if (!lan) GTEST_SKIP() << why;
  constexpr int kHost = 6;
  ASSERT_TRUE(lan->add_host(kHost, "00:1b:21:00:35:06"));
  testing::TcpService web(lan->listen_tcp(kHost, "0.0.0.0", 80), [&](int fd) {
    send_all(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
  });
  testing::ScanFixture f;
  f.start(lan->v4(kHost), "80", default_steps());
  ASSERT_TRUE(f.wait_idle(std::chrono::seconds(30)));
  const auto rows = f.results();
  ASSERT_TRUE(row(rows, 80));
  EXPECT_FALSE(row(rows, 80)->service);
  EXPECT_EQ(web.connections(), 1) << "the probe's connect alone";
}

}  // namespace
}  // namespace selvaro
