#include "scanner/service_cells.hpp"

#include <gtest/gtest.h>

#include "scanner/service_names.hpp"

namespace selvaro {
namespace {

constexpr std::int64_t kFeb3rd2027Noon = 1801656000;

TlsFacts certificate(std::string cn, std::int64_t days_left, bool verified = true) {
  TlsFacts tls;
  tls.subject_cn = std::move(cn);
  tls.not_after = kFeb3rd2027Noon;
  tls.days_left = days_left;
  tls.verified = verified;
  return tls;
}

ServiceInfo greeting_only(std::string greeting) {
  ServiceInfo info;
  info.greeting = std::move(greeting);
  return info;
}

ServiceInfo http_only(HttpHead http) {
  ServiceInfo info;
  info.http = std::move(http);
  return info;
}

ScanResult open_port(std::uint16_t port, std::optional<ServiceInfo> service) {
  ScanResult r{
      "198.18.0.1", std::nullopt, std::nullopt, NameLookup::Off, port, FindingKind::OpenPort, 1};
  r.service = std::move(service);
  return r;
}

TEST(ServiceCells, DatesInUtc) {
  struct Case {
    std::int64_t at;
    const char* german;
    const char* iso;
  };
  const Case cases[] = {
      {kFeb3rd2027Noon, "03.02.2027", "2027-02-03"},
      {1798761599, "31.12.2026", "2026-12-31"},  // the last second of the year
      {951782400, "29.02.2000", "2000-02-29"},
      {0, "01.01.1970", "1970-01-01"},
      {-3600, "31.12.1969", "1969-12-31"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utc_date_text(c.at), c.german) << c.at;
    EXPECT_EQ(utc_iso_date(c.at), c.iso) << c.at;
  }
}

TEST(ServiceCells, LinesOfWhatTheServiceSaid) {
  using Lines = std::vector<std::string>;
  const auto with_tls = [](TlsFacts tls) {
    ServiceInfo info;
    info.tls = std::move(tls);
    return info;
  };
  TlsFacts nas = certificate("nas.local", 47, false);
  nas.self_signed = true;
  nas.verify_error = "self-signed certificate";
  nas.sans = {"nas.local", "nas", "198.18.0.20"};
  nas.version = "TLSv1.3";
  ServiceInfo fritz;
  fritz.http = HttpHead{200, "nginx/1.22.1", "FRITZ!Box"};
  fritz.tls = nas;
  fritz.https = true;
  struct Case {
    const char* what;
    ServiceInfo info;
    Lines lines;
  };
  const Case cases[] = {
      {"nothing said", {}, {}},
      {"a greeting",
       greeting_only("SSH-2.0-OpenSSH_9.2p1 Debian-2"),
       {"SSH-2.0-OpenSSH_9.2p1 Debian-2"}},
      {"server and title",
       http_only(HttpHead{200, "nginx/1.22.1", "FRITZ!Box"}),
       {"nginx 1.22 · „FRITZ!Box“"}},
      {"title alone", http_only(HttpHead{200, "", "Anmeldung"}), {"„Anmeldung“"}},
      {"server alone", http_only(HttpHead{200, "Apache/2.4.57 (Debian)", ""}), {"Apache 2.4"}},
      {"neither", http_only(HttpHead{404, "", ""}), {"HTTP 404"}},
      {"web page over a self-signed certificate",
       fritz,
       {"nginx 1.22 · „FRITZ!Box“",
        "CN=nas.local · gültig bis 03.02.2027 (47 Tage) · selbst signiert",
        "nicht vertrauenswürdig: self-signed certificate", "Auch für: nas, 198.18.0.20",
        "TLS: TLSv1.3"}},
      {"one day left", with_tls(certificate("a", 1)), {"CN=a · gültig bis 03.02.2027 (1 Tag)"}},
      {"ends today",
       with_tls(certificate("a", 0)),
       {"CN=a · gültig bis 03.02.2027 (läuft heute ab)"}},
      {"expired, no name, no reason given",
       with_tls(certificate("", -3, false)),
       {"abgelaufen am 03.02.2027", "nicht vertrauenswürdig"}},
      {"its only other name is its subject's",
       with_tls([] {
         TlsFacts tls = certificate("a", 100);
         tls.sans = {"a"};
         return tls;
       }()),
       {"CN=a · gültig bis 03.02.2027 (100 Tage)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(service_lines(c.info), c.lines) << c.what;
}

TEST(ServiceCells, PortTooltipCellAndWarning) {
  const ServiceInfo ssh = greeting_only("SSH-2.0-OpenSSH_9.2p1");
  EXPECT_EQ(port_tooltip_lines(open_port(22, ssh)),
            (std::vector<std::string>{port_service_text(22), "SSH-2.0-OpenSSH_9.2p1"}));
  EXPECT_EQ(port_tooltip_lines(open_port(22, std::nullopt)),
            std::vector<std::string>{port_service_text(22)});
  EXPECT_TRUE(port_tooltip_lines(open_port(0, ssh)).empty()) << "no port to name";
  EXPECT_EQ(service_cell_text(open_port(22, ssh)), "OpenSSH 9.2");
  EXPECT_EQ(service_cell_text(open_port(22, std::nullopt)), "");

  struct Case {
    std::optional<std::int64_t> days_left;  // null: no certificate
    bool verified;
    CertificateWarning warning;
  };
  const Case cases[] = {
      {std::nullopt, true, CertificateWarning::None},
      {400, false, CertificateWarning::None},
      {14, true, CertificateWarning::None},
      {13, true, CertificateWarning::Soon},
      {5, true, CertificateWarning::Soon},
      {0, true, CertificateWarning::Soon},
      {-1, true, CertificateWarning::Expired},
      {-400, false, CertificateWarning::Expired},
  };
  for (const auto& c : cases) {
    ServiceInfo info;
    if (c.days_left) info.tls = certificate("a", *c.days_left, c.verified);
    EXPECT_EQ(certificate_warning(open_port(443, info)), c.warning) << c.days_left.value_or(999);
  }
  EXPECT_EQ(certificate_warning(open_port(443, std::nullopt)), CertificateWarning::None);
}

}  // namespace
}  // namespace selvaro
