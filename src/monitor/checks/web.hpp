// The "web" check: a GET of a http/https URL, passing with an expected status
// and, when one is given, a word in the body (or its absence).
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/check_kinds.hpp"

namespace selvaro {

inline constexpr std::string_view kWebCheckKind = "web";

// One span of statuses the check passes with, both ends included.
struct StatusSpan {
  int low = 0;
  int high = 0;
  bool operator==(const StatusSpan&) const = default;
};

// "200-399", "200,204", "200-299,301" as spans; null for any other text
// (an empty one, a number outside 100–599, a span that runs backwards).
std::optional<std::vector<StatusSpan>> parse_expected_status(std::string_view text);

// The URL's host as the row shows it ("127.0.0.1", "::1", "nas.lan"); null
// unless the URL is http or https with a host.
std::optional<std::string> web_url_host(const std::string& url);

// "http", "https" (lower case); null when the URL has none.
std::optional<std::string> web_url_scheme(const std::string& url);

// The row's address: the URL's host, when the URL and the expected statuses
// are usable.
std::optional<std::string> web_address(const CheckSpec& check_spec);

// One GET of check_spec.target, within settings.web_timeout. `ip` is only the
// row's address: the URL names the host.
asio::awaitable<CheckResult> check_web(std::string ip, CheckSpec check_spec, Runtime& runtime,
                                       MonitorSettings settings);

// The certificate of an https URL's server, read for the add row's pin.
struct CertificateReading {
  std::string url;
  std::optional<LeafCertificate> leaf;
  CheckReason reason{};  // Answered with a leaf; otherwise why none came
};

// One TLS handshake with the server of `url` (https only), within
// settings.web_timeout: its certificate whoever signed it. No request is
// sent, so nothing reaches a server that is not yet trusted.
asio::awaitable<CertificateReading> read_web_certificate(std::string url, Runtime& runtime,
                                                         MonitorSettings settings);

void web_to_json(const CheckSpec& check_spec, nlohmann::ordered_json& entry);
bool web_from_json(const nlohmann::ordered_json& entry, CheckSpec& check_spec);

// Its row of check_kinds().
constexpr CheckKind web_check() {
  return {kWebCheckKind, "Web", &web_to_json, &web_from_json, &check_web, &web_address};
}

}  // namespace selvaro
