#include "net/service_texts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/http_head.hpp"
#include "net/tls_certificate.hpp"
#include "support/test_certificates.hpp"

namespace selvaro {
namespace {

using namespace std::string_literals;

TEST(GreetingLine, FirstLinePrintableAndBounded) {
  struct Case {
    std::string sent;
    std::optional<std::string> line;
  };
  const std::vector<Case> cases = {
      {"SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n", "SSH-2.0-OpenSSH_9.2p1 Debian-2"},
      {"220 mail.example ESMTP Postfix (Debian/GNU)\r\n250 more\r\n",
       "220 mail.example ESMTP Postfix (Debian/GNU)"},
      {"+OK Dovecot ready.\r\n", "+OK Dovecot ready."},
      {"* OK [CAPABILITY IMAP4rev1] ready \t\r\n", "* OK [CAPABILITY IMAP4rev1] ready"},
      {"220 Grüße aus dem Büro\n", "220 Grüße aus dem Büro"},
      {"a\x01\x7f\\b\xff\xc3(\r\n"s, "a\\x01\\x7F\\x5Cb\\xFF\\xC3("},
      {"x\xe2\x80\xaey\n", "x\\xE2\\x80\\xAEy"},  // U+202E would turn the text around
      {"\r\n", std::nullopt},
      {"", std::nullopt},
      {std::string(300, 'A'), std::string(200, 'A')},
      {std::string(199, 'A') + "\x01", std::string(199, 'A')},  // no escape cut in half
      {std::string(199, 'A') + "ä", std::string(199, 'A')},     // nor a character
      // MySQL's handshake: length 0x4a, sequence 0, protocol 10, version, zero.
      {"\x4a\x00\x00\x00\x0a"
       "8.0.36-0ubuntu0.22.04.1\x00\x08\x00\x00\x00xyz"s,
       "MySQL 8.0.36-0ubuntu0.22.04.1"},
      {"\x4a\x00\x00\x00\x0a"
       "8.0\x01\x00"s,
       std::nullopt},
      {"\x4a\x00\x00\x00\x0a"
       "8.0.36"s,
       std::nullopt},  // cut before its end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(greeting_line(c.sent), c.line) << c.sent;
  }
}

TEST(HttpHeadParse, StatusServerAndTitle) {
  struct Case {
    std::string answer;
    std::optional<HttpHead> head;
  };
  const std::string ok =
      "HTTP/1.1 200 OK\r\nServer: nginx/1.22.1\r\nContent-Type: text/html\r\n\r\n";
  const std::vector<Case> cases = {
      {ok + "<html><head><TITLE>Fritz!Box</TITLE></head>",
       HttpHead{200, "nginx/1.22.1", "Fritz!Box"}},
      {ok + "<title lang=\"de\">\n  Drucker &amp; Scanner &lt;3&gt; "
            "&quot;A&quot;\t&#228;&#x20AC;&bogus; "
            "</title>",
       HttpHead{200, "nginx/1.22.1", "Drucker & Scanner <3> \"A\" ä€&bogus;"}},
      {ok + "<titlebar>no</titlebar><title>yes</title>", HttpHead{200, "nginx/1.22.1", "yes"}},
      {ok + "<title>&#0;&#1114112;&#xD800;</title>",
       HttpHead{200, "nginx/1.22.1", "\uFFFD\uFFFD\uFFFD"}},
      {ok + "<title>cut here", HttpHead{200, "nginx/1.22.1", "cut here"}},
      {ok + "<title>" + std::string(300, 'x') + "</title>",
       HttpHead{200, "nginx/1.22.1", std::string(200, 'x')}},
      {ok + "<title>\xff\x01ok</title>", HttpHead{200, "nginx/1.22.1", "\uFFFD ok"}},
      {"HTTP/1.0 301 Moved\nserver:   Apache/2.4.57 (Debian)  \nLocation: /x\n\n",
       HttpHead{301, "Apache/2.4.57 (Debian)", ""}},
      {"HTTP/1.1 404 Not Found\r\nServer: a\r\n", HttpHead{404, "a", ""}},  // head cut
      {"HTTP/1.1 200\r\n\r\n", HttpHead{200, "", ""}},
      {"HTTP/1.1 2000 OK\r\n\r\n", std::nullopt},
      {"HTTP/1.1 abc OK\r\n\r\n", std::nullopt},
      {"SSH-2.0-x\r\n", std::nullopt},
      {"", std::nullopt},
      // The title past the first 64 KiB is not read.
      {ok + std::string(kMaxHttpAnswer, ' ') + "<title>far</title>",
       HttpHead{200, "nginx/1.22.1", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_http_head(c.answer), c.head) << c.answer.substr(0, 200);
  }
}

TEST(HttpHeadParse, AnswerCompleteAtLengthOrTitle) {
  EXPECT_FALSE(http_answer_complete("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"));
  EXPECT_FALSE(http_answer_complete("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabc"));
  EXPECT_TRUE(http_answer_complete("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde"));
  EXPECT_TRUE(http_answer_complete("HTTP/1.1 200 OK\r\n\r\n<title>a</TITLE"));
  EXPECT_FALSE(http_answer_complete("HTTP/1.1 200 OK\r\n\r\n<title>a"));
}

TEST(ServiceText, ShortCellTexts) {
  struct Case {
    ServiceInfo info;
    std::string text;
  };
  const auto tls_days = [](std::int64_t days) {
    TlsFacts facts;
    facts.days_left = days;
    return facts;
  };
  const auto greeting = [](std::string text) {
    return ServiceInfo{std::move(text), std::nullopt, std::nullopt, false};
  };
  const auto http = [](HttpHead head) {
    return ServiceInfo{std::nullopt, head, std::nullopt, false};
  };
  const auto tls = [&](std::int64_t days) {
    return ServiceInfo{std::nullopt, std::nullopt, tls_days(days), false};
  };
  const std::vector<Case> cases = {
      {greeting("SSH-2.0-OpenSSH_9.2p1 Debian-2"), "OpenSSH 9.2"},
      {greeting("SSH-2.0-dropbear_2022.83"), "dropbear 2022.83"},
      {greeting("SSH-2.0-Go"), "Go"},
      {greeting("SSH-2.0-" + std::string(50, 'x')), std::string(40, 'x') + "…"},
      {http(HttpHead{200, "nginx/1.22.1", "Start"}), "nginx 1.22"},
      {http(HttpHead{200, "nginx", ""}), "nginx"},
      {http(HttpHead{200, "Apache/2.4.57 (Debian)", ""}), "Apache 2.4"},
      {ServiceInfo{std::nullopt, HttpHead{200, "", "Fritz!Box"}, tls_days(47), true}, "Fritz!Box"},
      {tls(47), "TLS · 47 Tage"},
      {tls(1), "TLS · 1 Tag"},
      {tls(-3), "TLS · abgelaufen"},
      {greeting("220 mail.example ESMTP"), "220 mail.example ESMTP"},
      {greeting(std::string(38, 'a') + "\\x01tail"), std::string(38, 'a') + "…"},
      {http(HttpHead{404, "", ""}), "HTTP 404"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service_text(c.info), c.text);
  }
}

// The text kept between runs never counts days: it compares from one day to the next.
TEST(ServiceText, KeptTextsLeaveOutTheDays) {
  TlsFacts facts;
  facts.days_left = 47;
  const ServiceInfo tls_only{std::nullopt, std::nullopt, facts, false};
  const ServiceInfo web{std::nullopt, HttpHead{200, "nginx/1.22.1", ""}, facts, true};
  const ServiceInfo ssh{"SSH-2.0-OpenSSH_9.2p1", std::nullopt, std::nullopt, false};
  struct Case {
    ServiceInfo info;
    std::string text;
  };
  const std::vector<Case> cases = {
      {tls_only, "TLS"}, {web, "nginx 1.22"}, {ssh, "OpenSSH 9.2"}, {{}, ""}};
  for (const auto& c : cases) EXPECT_EQ(service_kept_text(c.info), c.text);
}

TEST(CertificateFacts, NamesIssuerValidityAndSelfSignature) {
  const auto ca_key = testing::make_test_key();
  const auto ca = testing::make_test_certificate({"Selvaro Test CA", "Selvaro", "", -1, 3650, true},
                                                 ca_key.get());
  const auto key = testing::make_test_key();
  const auto leaf = testing::make_test_certificate(
      {"nas.selvaro.test", "", "DNS:nas.selvaro.test,IP:127.0.0.1,IP:::1,email:a@b.test", -1, 30,
       false},
      key.get(), ca.get(), ca_key.get());
  const std::int64_t now = 1'700'000'000;

  const TlsFacts facts = certificate_facts(leaf.get(), now);
  EXPECT_EQ(facts.subject_cn, "nas.selvaro.test");
  EXPECT_EQ(facts.sans, (std::vector<std::string>{"nas.selvaro.test", "127.0.0.1", "::1"}));
  EXPECT_EQ(facts.issuer, "CN=Selvaro Test CA, O=Selvaro");
  EXPECT_FALSE(facts.self_signed);
  const auto real_now = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_NEAR(static_cast<double>(facts.not_after),
              static_cast<double>(real_now + std::int64_t{30} * 86400), 60);
  EXPECT_EQ(facts.days_left, (facts.not_after - now) / 86400);
  EXPECT_EQ(certificate_facts(leaf.get(), facts.not_after + 1).days_left, -1);

  EXPECT_TRUE(certificate_facts(ca.get(), now).self_signed);
  // Same names, someone else's signature: not signed by itself.
  const auto other_key = testing::make_test_key();
  const auto lookalike = testing::make_test_certificate(
      {"Selvaro Test CA", "Selvaro", "", -1, 3650, true}, ca_key.get(), ca.get(), other_key.get());
  EXPECT_FALSE(certificate_facts(lookalike.get(), now).self_signed);

  const auto chain_error = [&](X509* certificate, const std::optional<std::string>& host) {
    return certificate_chain_error(certificate, nullptr, host, "", real_now);
  };
  // Without the test CA in the store, the chain has no trusted root.
  EXPECT_TRUE(chain_error(leaf.get(), std::nullopt).has_value());
}

}  // namespace
}  // namespace selvaro
