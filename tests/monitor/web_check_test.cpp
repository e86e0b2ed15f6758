// The web check against the tests' own servers on 127.0.0.1: statuses,
// keywords, redirects, a bounded body, a silent server and an untrusted
// certificate; the expected statuses as a table; and the list's file.
#include "monitor/checks/web.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "monitor/watchlist_store.hpp"
#include "net/tls_certificate.hpp"
#include "support/http_server.hpp"
#include "support/netns.hpp"
#include "support/runtime.hpp"
#include "support/tcp_service.hpp"
#include "support/test_certificates.hpp"
#include "support/test_https_site.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;
using testing::HttpReply;
using testing::HttpRequest;
using testing::HttpServer;

constexpr auto kWebPatience = 20s;  // upper bound for one check in these tests

CheckSpec web_spec(std::string url, std::string expect = std::string(kDefaultExpectStatus),
                   std::string keyword = {}, bool absent = false) {
  CheckSpec check_spec;
  check_spec.kind = std::string(kWebCheckKind);
  check_spec.target = std::move(url);
  check_spec.expect_status = std::move(expect);
  check_spec.keyword = std::move(keyword);
  check_spec.keyword_absent = absent;
  return check_spec;
}

// One check of `check_spec` on a runtime of its own, bounded.
CheckResult run_web_check(const CheckSpec& check_spec, std::chrono::milliseconds timeout = 5000ms,
                          std::string ca_file = {}) {
  const auto runtime = testing::make_runtime();
  MonitorSettings settings;
  settings.web_timeout = timeout;
  settings.web_ca_file = std::move(ca_file);
  auto done =
      asio::co_spawn(runtime->executor(), run_check("127.0.0.1", check_spec, *runtime, settings),
                     asio::use_future);
  if (done.wait_for(kWebPatience) != std::future_status::ready) {
    ADD_FAILURE() << "the check did not end";
    runtime->shutdown();
    return {};
  }
  CheckResult result = done.get();
  runtime->shutdown();
  return result;
}

// A fingerprint in the form the check keeps, and the same typed as bare
// lower-case digits.
constexpr const char* kSomePin =
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:"
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";
std::string lower_bare(std::string_view pin) {
  std::string bare;
  for (const char c : pin) {
    if (c != ':') bare += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return bare;
}

HttpReply web_page(int status, std::string body) {
  return testing::http_reply(status, "Status", std::move(body));
}

TEST(ExpectedStatus, TextsAsSpans) {
  struct Case {
    const char* text;
    std::optional<std::vector<StatusSpan>> spans;
  };
  using Spans = std::vector<StatusSpan>;
  const Case cases[] = {
      {"200-399", Spans{{200, 399}}},
      {"200", Spans{{200, 200}}},
      {"200,204", Spans{{200, 200}, {204, 204}}},
      {"200-299,301", Spans{{200, 299}, {301, 301}}},
      {" 200 - 204 , 418 ", Spans{{200, 204}, {418, 418}}},
      {"", std::nullopt},
      {",", std::nullopt},
      {"200,", std::nullopt},
      {"abc", std::nullopt},
      {"99", std::nullopt},
      {"600", std::nullopt},
      {"399-200", std::nullopt},
      {"200-", std::nullopt},
      {"200-300-400", std::nullopt},
      {"2OO", std::nullopt},
      {"+200", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_expected_status(c.text), c.spans) << c.text;
}

TEST(WebCheck, TheAddRowTakesOnlyHttpUrlsAndUsableStatuses) {
  struct Case {
    const char* url;
    const char* expect;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/status", "200-399", "127.0.0.1"},
      {"https://[::1]/", "200,204", "::1"},
      {"https://nas.lan/health", "200", "nas.lan"},
      {"ftp://127.0.0.1/", "200", std::nullopt},
      {"file:///etc/passwd", "200", std::nullopt},
      {"127.0.0.1/status", "200", std::nullopt},
      {"", "200", std::nullopt},
      {"http://127.0.0.1/", "", std::nullopt},
      {"http://127.0.0.1/", "2xx", std::nullopt},
      {"http://127.0.0.1/", "300-200", std::nullopt},
  };
  const CheckKind* kind = find_check_kind(kWebCheckKind);
  ASSERT_NE(kind, nullptr);
  ASSERT_NE(kind->address, nullptr);
  EXPECT_EQ(kind->label, "Web");
  for (const Case& c : cases)
    EXPECT_EQ(kind->address(web_spec(c.url, c.expect)), c.address) << c.url << " " << c.expect;
}

TEST(WebCheck, StatusesAndKeywordsAgainstALocalServer) {
  HttpServer server([](const HttpRequest& request) {
    if (request.target == "/bad") return web_page(502, "Bad Gateway");
    if (request.target == "/empty") return web_page(204, "");
    if (request.target == "/moved") return testing::http_redirect(301, "/page");
    return web_page(200, "<html>Willkommen im NAS</html>");
  });
  using Code = CheckReason::Code;
  struct Case {
    const char* path;
    const char* expect;
    const char* keyword;
    bool absent;
    CheckReason reason;
  };
  const Case cases[] = {
      {"/page", "200-399", "", false, {Code::Answered, 200}},
      {"/bad", "200-399", "", false, {Code::BadStatus, 502}},
      {"/bad", "200-299,502", "", false, {Code::Answered, 502}},
      {"/empty", "200,204", "", false, {Code::Answered, 204}},
      {"/empty", "200", "", false, {Code::BadStatus, 204}},
      {"/page", "200", "Willkommen", false, {Code::Answered, 200}},
      {"/page", "200", "Störung", false, {Code::KeywordMissing}},
      {"/page", "200", "Störung", true, {Code::Answered, 200}},
      {"/page", "200", "Willkommen", true, {Code::KeywordFound}},
      {"/bad", "200", "Bad", false, {Code::BadStatus, 502}},
      {"/moved", "200", "NAS", false, {Code::Answered, 200}},
      {"/moved", "301", "", false, {Code::BadStatus, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.expect + " " + c.keyword);
    const CheckResult result =
        run_web_check(web_spec(server.url(c.path), c.expect, c.keyword, c.absent));
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_EQ(result.latency.has_value(), c.reason.code == Code::Answered);
  }
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().header("User-Agent").value_or("").rfind("Selvaro/", 0), 0u);
}

TEST(WebCheck, RedirectsAreFollowedOnlyWithinHttpAndOnlySoFar) {
  HttpServer other([](const HttpRequest&) { return web_page(200, "angekommen"); });
  HttpServer server([&other](const HttpRequest& request) {
    if (request.target == "/elsewhere") return testing::http_redirect(302, other.url("/"));
    if (request.target == "/ftp") return testing::http_redirect(302, "ftp://127.0.0.1/x");
    if (request.target == "/file") return testing::http_redirect(302, "file:///etc/hostname");
    return testing::http_redirect(302, "/loop");
  });
  using Code = CheckReason::Code;
  struct Case {
    const char* path;
    CheckReason reason;
  };
  const Case cases[] = {
      {"/elsewhere", {Code::Answered, 200}},
      {"/loop", {Code::TooManyRedirects}},
      {"/ftp", {Code::RedirectRefused}},
      {"/file", {Code::RedirectRefused}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(run_web_check(web_spec(server.url(c.path), "200", "angekommen")).reason, c.reason);
  }
  EXPECT_EQ(other.requests().size(), 1u) << "only the http redirect reached it";
  EXPECT_EQ(reason_text({Code::TooManyRedirects}), "Zu viele Weiterleitungen");
}

TEST(WebCheck, TheBodyIsReadOnlyToOneMebibyte) {
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  constexpr std::size_t kPieces = 160;       // 10 MiB
  constexpr std::size_t kKeywordPiece = 17;  // begins past the first MiB
  HttpServer server([&](const HttpRequest& request) {
    std::vector<std::string> pieces(kPieces, std::string(kPiece, 'a'));
    pieces[request.target == "/early" ? 1 : kKeywordPiece].replace(0, 6, "NADEL!");
    return testing::http_until_close(std::move(pieces));
  });
  using Code = CheckReason::Code;
  EXPECT_EQ(run_web_check(web_spec(server.url("/late"), "200", "NADEL!")).reason,
            (CheckReason{Code::KeywordMissing}));
  EXPECT_EQ(run_web_check(web_spec(server.url("/early"), "200", "NADEL!")).reason,
            (CheckReason{Code::Answered, 200}));
}

TEST(WebCheck, ASilentServerTimesOutAndAClosedPortHasNoConnection) {
  HttpServer server([](const HttpRequest&) {
    HttpReply reply;
    reply.end = HttpReply::End::Hold;
    return reply;
  });
  const CheckResult silent = run_web_check(web_spec(server.url("/")), 1000ms);
  EXPECT_EQ(silent.reason, (CheckReason{CheckReason::Code::Timeout, 1}));
  EXPECT_EQ(reason_text(silent.reason), "Zeitüberschreitung nach 1 s");
  EXPECT_EQ(reason_text({CheckReason::Code::Timeout, 10}), "Zeitüberschreitung nach 10 s");

  // A port nobody listens on: the listener is closed before the check.
  std::uint16_t port = 0;
  {
    const testing::TcpListener closed = testing::listen_tcp_here("127.0.0.1");
    ASSERT_TRUE(closed.valid());
    port = closed.port();
  }
  const CheckResult refused =
      run_web_check(web_spec("http://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_EQ(refused.reason, (CheckReason{CheckReason::Code::NoConnection}));
  EXPECT_EQ(reason_text(refused.reason), "Keine Verbindung");
}

TEST(WebCheck, ASelfSignedCertificateIsInvalid) {
  const auto key = testing::make_test_key();
  const auto certificate = testing::make_test_certificate(
      {"127.0.0.1", "Test", "IP:127.0.0.1", -1, 10, false}, key.get());
  testing::TcpListener listener = testing::listen_tcp_here("127.0.0.1");
  ASSERT_TRUE(listener.valid());
  const std::uint16_t port = listener.port();
  const testing::TcpService service(std::move(listener), [&](int fd) {
    std::string sni;
    testing::serve_tls(fd, {certificate.get(), key.get(), true}, sni);
  });
  const CheckResult result =
      run_web_check(web_spec("https://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_EQ(result.reason.code, CheckReason::Code::CertificateInvalid);
  EXPECT_FALSE(result.reason.detail.empty());
  EXPECT_EQ(reason_text(result.reason).rfind("Zertifikat ungültig: ", 0), 0u)
      << reason_text(result.reason);
  EXPECT_FALSE(result.latency);
}

TEST(WebCheck, CertificatesOfTheTestAuthorityAndOfTheirOwn) {
  const testing::TestAuthority authority;
  const testing::TestHttpsSite valid(&authority, 400);
  const testing::TestHttpsSite ending(&authority, 10);
  const testing::TestHttpsSite expired(&authority, -1, -30);
  const testing::TestHttpsSite own(nullptr, 400);
  const std::string own_pin = certificate_sha256(own.certificate());
  const std::string other_pin = certificate_sha256(valid.certificate());
  ASSERT_EQ(own_pin.size(), 95u) << own_pin;
  using Code = CheckReason::Code;
  struct Case {
    const char* what;
    const testing::TestHttpsSite& site;
    std::string pin;
    Code code;
    std::string detail;  // with CertificateInvalid: empty, any of OpenSSL's
  };
  const Case cases[] = {
      {"valid", valid, "", Code::Answered, ""},
      {"ending in 10 days", ending, "", Code::Answered, ""},
      {"expired", expired, "", Code::CertificateInvalid, "certificate has expired"},
      {"self-signed", own, "", Code::CertificateInvalid, ""},
      {"self-signed, pinned", own, own_pin, Code::Answered, ""},
      {"self-signed, another pin", own, other_pin, Code::CertificateInvalid,
       "Fingerabdruck weicht ab"},
      // A pin stands for that certificate alone, also where the chain is good.
      {"valid, another pin", valid, own_pin, Code::CertificateInvalid, "Fingerabdruck weicht ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.site.ok());
    CheckSpec check_spec = web_spec(c.site.url(), "200", "NAS");
    check_spec.pin_sha256 = c.pin;
    const CheckResult result = run_web_check(check_spec, 5000ms, authority.file.string());
    EXPECT_EQ(result.reason.code, c.code) << reason_text(result.reason);
    EXPECT_EQ(result.latency.has_value(), c.code == Code::Answered);
    if (c.code == Code::CertificateInvalid) {
      if (c.detail.empty()) {
        EXPECT_FALSE(result.reason.detail.empty());
      } else {
        EXPECT_EQ(result.reason.detail, c.detail);
      }
    }
    // The leaf is read whether or not it is trusted.
    ASSERT_TRUE(result.certificate);
    EXPECT_EQ(result.certificate->sha256, certificate_sha256(c.site.certificate()));
    EXPECT_EQ(result.certificate->not_after, certificate_not_after(c.site.certificate()));
  }
  EXPECT_EQ(reason_text({Code::CertificateInvalid, 0, "Fingerabdruck weicht ab"}),
            "Zertifikat ungültig: Fingerabdruck weicht ab");
  // Plain http has no certificate.
  HttpServer plain([](const HttpRequest&) { return web_page(200, "ok"); });
  EXPECT_FALSE(run_web_check(web_spec(plain.url("/"))).certificate);
}

TEST(WebCheck, TheAddRowReadsAServersFingerprintWithoutARequest) {
  const testing::TestHttpsSite own(nullptr, 400);
  ASSERT_TRUE(own.ok());
  HttpServer plain([](const HttpRequest&) { return web_page(200, "ok"); });
  const auto read = [](std::string url) {
    const auto runtime = testing::make_runtime();
    MonitorSettings settings;
    settings.web_timeout = 5000ms;
    auto done =
        asio::co_spawn(runtime->executor(),
                       read_web_certificate(std::move(url), *runtime, settings), asio::use_future);
    const bool ready = done.wait_for(kWebPatience) == std::future_status::ready;
    EXPECT_TRUE(ready);
    CertificateReading reading = ready ? done.get() : CertificateReading{};
    runtime->shutdown();
    return reading;
  };
  const CertificateReading reading = read(own.url());
  EXPECT_EQ(reading.url, own.url());
  EXPECT_EQ(reading.reason.code, CheckReason::Code::Answered);
  ASSERT_TRUE(reading.leaf);
  EXPECT_EQ(reading.leaf->sha256, certificate_sha256(own.certificate()));
  // http has no certificate to read: nothing is sent.
  const CertificateReading none = read(plain.url("/"));
  EXPECT_FALSE(none.leaf);
  EXPECT_EQ(none.reason.code, CheckReason::Code::NotAnAddress);
  EXPECT_TRUE(plain.requests().empty());
}

TEST(WebCheck, FingerprintsAsTypedOrCopied) {
  const std::string canonical =
      "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:"
      "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
  struct Case {
    std::string text;
    std::optional<std::string> pin;
  };
  const Case cases[] = {
      {canonical, canonical},
      {lower_bare(canonical), canonical},
      {"ab cd ef 01 23 45 67 89 ab cd ef 01 23 45 67 89 ab cd ef 01 23 45 67 89 ab cd ef 01 23 "
       "45 67 89",
       canonical},
      {"", std::nullopt},
      {canonical.substr(3), std::nullopt},
      {canonical + ":00", std::nullopt},
      {"XY" + canonical.substr(2), std::nullopt},
      {"SHA256=" + canonical, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(canonical_fingerprint(c.text), c.pin) << c.text;

  // The add row never sets a switch without a usable pin.
  CheckInput input{std::string(kWebCheckKind)};
  input.target = "https://127.0.0.1/";
  input.pin_certificate = true;
  EXPECT_FALSE(check_spec_of(input));
  input.pin_sha256 = lower_bare(canonical);
  const auto pinned = check_spec_of(input);
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->pin_sha256, canonical);
  input.pin_certificate = false;  // a pin typed, then switched off: none kept
  EXPECT_EQ(check_spec_of(input)->pin_sha256, "");
  input.cert_warn_days = 0;
  EXPECT_FALSE(check_spec_of(input));
}

TEST(WebCheck, TheFailureTextsAreGerman) {
  using Code = CheckReason::Code;
  EXPECT_EQ(failure_text({Code::BadStatus, 502}), "HTTP 502");
  EXPECT_EQ(reason_text({Code::BadStatus, 502}), "Status 502");
  EXPECT_EQ(failure_text({Code::KeywordMissing}), "Schlüsselwort fehlt");
  EXPECT_EQ(failure_text({Code::KeywordFound}), "Schlüsselwort gefunden");
  EXPECT_EQ(failure_text({Code::CertificateInvalid, 0, "self-signed certificate"}),
            "Zertifikat ungültig: self-signed certificate");
  EXPECT_EQ(failure_text({Code::NoAnswer}), "");
}

TEST(WebCheck, AWebEntryRoundTripsAndAPingEntryIsWrittenAsBefore) {
  WatchTarget web{"Seite", "127.0.0.1", "N/A",
                  web_spec("http://127.0.0.1:8080/health", "200-299,301", "OK", true), 7};
  web.check.cert_warn_days = 30;
  web.check.pin_sha256 = kSomePin;
  web.cert_notified = CertificateNotice::Week;
  const WatchTarget ping{"Router", "198.18.0.1", "N/A", {}, 3};
  const std::string text = watchlist_json({ping, web});
  const std::string ping_entry = R"({
      "name": "Router",
      "ip": "198.18.0.1",
      "mac": "N/A",
      "port": 80,
      "id": 3
    })";
  EXPECT_NE(text.find(ping_entry), std::string::npos) << text;
  const std::string web_entry = R"({
      "name": "Seite",
      "ip": "127.0.0.1",
      "mac": "N/A",
      "check": "web",
      "url": "http://127.0.0.1:8080/health",
      "expect_status": "200-299,301",
      "keyword": "OK",
      "keyword_absent": true,
      "cert_warn_days": 30,
      "pin_sha256": ")" + std::string(kSomePin) +
                                R"(",
      "cert_notified": 2,
      "id": 7
    })";
  EXPECT_NE(text.find(web_entry), std::string::npos) << text;
  const auto parsed = parse_watchlist(text);
  ASSERT_TRUE(parsed.hosts) << parsed.error;
  EXPECT_EQ(*parsed.hosts, (std::vector<WatchTarget>{ping, web}));

  struct Case {
    const char* fields;
    bool complete;
  };
  const Case cases[] = {
      {R"("url":"http://127.0.0.1/")", true},
      {R"("url":"http://127.0.0.1/","expect_status":"2xx")", false},
      {R"("url":"http://127.0.0.1/","keyword_absent":"ja")", false},
      {R"("url":5)", false},
      {R"("expect_status":"200")", false},
      // A list written before the certificate's fields: their defaults.
      {R"("url":"https://127.0.0.1/","cert_warn_days":7,"pin_sha256":"")", true},
      {R"("url":"https://127.0.0.1/","cert_warn_days":0)", false},
      {R"("url":"https://127.0.0.1/","cert_warn_days":366)", false},
      {R"("url":"https://127.0.0.1/","cert_warn_days":"14")", false},
      {R"("url":"https://127.0.0.1/","pin_sha256":"AB:CD")", false},
      {R"("url":"https://127.0.0.1/","pin_sha256":5)", false},
  };
  for (const Case& c : cases) {
    const std::string entry =
        std::string(R"({"version":1,"hosts":[{"name":"a","ip":"127.0.0.1","mac":"N/A",)") +
        R"("check":"web",)" + c.fields + R"(,"id":3}]})";
    EXPECT_EQ(parse_watchlist(entry).hosts.has_value(), c.complete) << entry;
  }
  const auto old = parse_watchlist(
      R"({"version":1,"hosts":[{"name":"a","ip":"127.0.0.1","mac":"N/A","check":"web",)"
      R"("url":"https://127.0.0.1/","cert_notified":9,"id":3}]})");
  ASSERT_TRUE(old.hosts && old.hosts->size() == 1) << old.error;
  EXPECT_EQ(old.hosts->front().check.cert_warn_days, kDefaultCertWarnDays);
  EXPECT_EQ(old.hosts->front().check.pin_sha256, "");
  EXPECT_EQ(old.hosts->front().cert_notified, CertificateNotice::None) << "an unknown stage";
  // A pin as typed is kept as the check compares it.
  const auto typed = parse_watchlist(
      R"({"version":1,"hosts":[{"name":"a","ip":"127.0.0.1","mac":"N/A","check":"web",)"
      R"("url":"https://127.0.0.1/","pin_sha256":")" +
      lower_bare(kSomePin) + R"(","id":3}]})");
  ASSERT_TRUE(typed.hosts && typed.hosts->size() == 1) << typed.error;
  EXPECT_EQ(typed.hosts->front().check.pin_sha256, kSomePin);
}

}  // namespace
}  // namespace selvaro
