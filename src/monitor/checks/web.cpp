#include "monitor/checks/web.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>

#include "core/runtime.hpp"
#include "core/version.hpp"
#include "monitor/checks/ping_port.hpp"
#include "monitor/checks/web_tls.hpp"
#include "net/curl_handles.hpp"

namespace selvaro {
namespace {

// The body the keyword is looked for in; the transfer stops beyond it.
constexpr std::size_t kWebBodyLimit = std::size_t{1024} * 1024;
constexpr long kWebMaxRedirects = 5;
// A certificate's reason as the tooltip shows it: curl's text without its
// common lead-in, and never a whole paragraph.
constexpr std::string_view kWebCertificateLeadIn = "SSL certificate problem: ";
constexpr std::size_t kWebReasonLength = 80;

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::optional<int> web_status_number(std::string_view text) {
  text = trim_blanks(text);
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (number < 100 || number > 599) return std::nullopt;
  return number;
}

struct WebBody {
  std::string text;
  bool cut = false;  // the transfer was stopped at the limit
};

std::size_t keep_web_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& body = *static_cast<WebBody*>(user);
  const std::size_t length = size * count;
  const std::size_t room = kWebBodyLimit - body.text.size();
  body.text.append(data, std::min(length, room));
  if (length <= room) return length;
  body.cut = true;
  return 0;  // ends the transfer; what was read is judged
}

std::string web_certificate_reason(const char* error_text) {
  std::string_view text(error_text);
  if (text.starts_with(kWebCertificateLeadIn)) text.remove_prefix(kWebCertificateLeadIn.size());
  return std::string(text.substr(0, kWebReasonLength));
}

CheckResult web_failure(CheckReason::Code code, int status = 0) {
  return {std::nullopt, {code, status}};
}

CheckResult web_certificate_failure(std::string detail) {
  CheckResult result = web_failure(CheckReason::Code::CertificateInvalid);
  result.reason.detail = std::move(detail);
  return result;
}

// The options every transfer of the web check shares: the URL, its
// protocols, the limit, the trust in the server's certificate.
void set_up_web_transfer(CURL* h, const std::string& url, std::chrono::milliseconds timeout,
                         const std::string& ca_file, char* error_text) {
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
}

int web_timeout_seconds(std::chrono::milliseconds timeout) {
  return static_cast<int>(std::max<std::int64_t>(1, (timeout.count() + 999) / 1000));
}

// The judgement of a whole (or cut) answer.
CheckResult judge_web_answer(CURL* h, const CheckSpec& check_spec,
                             const std::vector<StatusSpan>& spans, const WebBody& body) {
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  const bool expected = std::any_of(spans.begin(), spans.end(), [status](const StatusSpan& s) {
    return status >= s.low && status <= s.high;
  });
  if (!expected) return web_failure(CheckReason::Code::BadStatus, static_cast<int>(status));
  if (!check_spec.keyword.empty()) {
    const bool found = body.text.find(check_spec.keyword) != std::string::npos;
    if (found && check_spec.keyword_absent) return web_failure(CheckReason::Code::KeywordFound);
    if (!found && !check_spec.keyword_absent) return web_failure(CheckReason::Code::KeywordMissing);
  }
  curl_off_t micros = 0;
  curl_easy_getinfo(h, CURLINFO_STARTTRANSFER_TIME_T, &micros);
  return {std::chrono::microseconds(micros),
          {CheckReason::Code::Answered, static_cast<int>(status)}};
}

// One component of `url` as libcurl reads it (the scheme in lower case); null
// when the URL or the component is not there.
std::optional<std::string> web_url_part(const std::string& url, CURLUPart which) {
  CurlUrl parsed = make_curl_url();
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  char* text = nullptr;
  if (curl_url_get(parsed.get(), which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  const CurlString owned(text);
  return std::string(owned.get());
}

// The outcome of a transfer that did not end in an answer to judge.
CheckResult web_transfer_failure(CURLcode code, std::chrono::milliseconds timeout,
                                 const WebTlsWatch& tls, const char* error_text) {
  // A handshake that ended at the pin, whatever libcurl calls it.
  if (tls.pin_differs) return web_certificate_failure("Fingerabdruck weicht ab");
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return web_failure(CheckReason::Code::Timeout, web_timeout_seconds(timeout));
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return web_failure(CheckReason::Code::NoConnection);
    case CURLE_TOO_MANY_REDIRECTS:
      return web_failure(CheckReason::Code::TooManyRedirects);
    // The first URL is http or https: only a redirect can lead elsewhere.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return web_failure(CheckReason::Code::RedirectRefused);
    case CURLE_PEER_FAILED_VERIFICATION:
      return web_certificate_failure(
          web_certificate_reason(error_text[0] ? error_text : curl_easy_strerror(code)));
    default:
      return web_failure(CheckReason::Code::NoAnswer);
  }
}

// One GET on the calling thread (the blocking pool's).
CheckResult fetch_web(const CheckSpec& check_spec, std::chrono::milliseconds timeout,
                      const std::string& ca_file) {
  const auto spans = parse_expected_status(check_spec.expect_status);
  if (!spans || !web_url_host(check_spec.target))
    return web_failure(CheckReason::Code::NotAnAddress);
  CurlEasy easy = make_curl_easy();
  if (!easy) return web_failure(CheckReason::Code::NoDescriptor);
  CURL* h = easy.get();
  WebBody body;
  char error_text[CURL_ERROR_SIZE] = {};
  set_up_web_transfer(h, check_spec.target, timeout, ca_file, error_text);
  WebTlsWatch tls;
  if (!check_spec.pin_sha256.empty()) {
    tls.trust = WebTlsWatch::Trust::Pin;
    tls.pin = check_spec.pin_sha256;
  }
  // Without the hook a pin cannot be judged: the check fails rather than
  // trusting any certificate.
  if (!watch_web_tls(h, tls) && tls.trust != WebTlsWatch::Trust::Chain)
    return web_certificate_failure("Fingerabdruck nicht prüfbar");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kWebMaxRedirects);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &keep_web_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(h);
  CheckResult result = code == CURLE_OK || (code == CURLE_WRITE_ERROR && body.cut)
                           ? judge_web_answer(h, check_spec, *spans, body)
                       : code == CURLE_WRITE_ERROR
                           ? web_failure(CheckReason::Code::NoAnswer)
                           : web_transfer_failure(code, timeout, tls, error_text);
  result.certificate = tls.leaf;
  return result;
}

// A TLS handshake with the URL's server that sends nothing after it, for
// its certificate alone.
CertificateReading read_web_leaf(const std::string& url, std::chrono::milliseconds timeout,
                                 const std::string& ca_file) {
  CertificateReading reading{url, std::nullopt, {CheckReason::Code::NotAnAddress}};
  if (!web_url_host(url) || web_url_scheme(url) != "https") return reading;
  CurlEasy easy = make_curl_easy();
  if (!easy) {
    reading.reason = {CheckReason::Code::NoDescriptor};
    return reading;
  }
  CURL* h = easy.get();
  char error_text[CURL_ERROR_SIZE] = {};
  set_up_web_transfer(h, url, timeout, ca_file, error_text);
  WebTlsWatch tls;
  tls.trust = WebTlsWatch::Trust::ReadOnly;
  if (!watch_web_tls(h, tls)) {
    reading.reason = web_certificate_failure("Fingerabdruck nicht lesbar").reason;
    return reading;
  }
  curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
  const CURLcode code = curl_easy_perform(h);
  reading.leaf = tls.leaf;
  if (code == CURLE_OK && tls.leaf) {
    reading.reason = {CheckReason::Code::Answered};
  } else {
    reading.reason = web_transfer_failure(code, timeout, tls, error_text).reason;
    if (reading.reason.code == CheckReason::Code::Answered) reading.reason = {};
  }
  return reading;
}

}  // namespace

std::optional<std::vector<StatusSpan>> parse_expected_status(std::string_view text) {
  std::vector<StatusSpan> spans;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    const auto low = web_status_number(item.substr(0, dash));
    const auto high =
        dash == std::string_view::npos ? low : web_status_number(item.substr(dash + 1));
    if (!low || !high || *high < *low) return std::nullopt;
    spans.push_back({*low, *high});
    if (comma == std::string_view::npos) return spans;
    text.remove_prefix(comma + 1);
  }
}

std::optional<std::string> web_url_scheme(const std::string& url) {
  return web_url_part(url, CURLUPART_SCHEME);
}

std::optional<std::string> web_url_host(const std::string& url) {
  const auto scheme = web_url_scheme(url);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
  auto host = web_url_part(url, CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  // An IPv6 literal without its brackets, as an address field holds it.
  if (host->size() > 2 && host->front() == '[' && host->back() == ']')
    *host = host->substr(1, host->size() - 2);
  return host;
}

std::optional<std::string> web_address(const CheckSpec& check_spec) {
  if (!parse_expected_status(check_spec.expect_status)) return std::nullopt;
  return web_url_host(check_spec.target);
}

void web_to_json(const CheckSpec& check_spec, nlohmann::ordered_json& entry) {
  entry["url"] = check_spec.target;
  entry["expect_status"] = check_spec.expect_status;
  entry["keyword"] = check_spec.keyword;
  entry["keyword_absent"] = check_spec.keyword_absent;
  entry["cert_warn_days"] = check_spec.cert_warn_days;
  entry["pin_sha256"] = check_spec.pin_sha256;
  // The shared port only when set: the file loses no field of the check, and
  // the check itself takes the URL's.
  if (check_spec.port != kDefaultMonitorPort) entry["port"] = check_spec.port;
}

bool web_from_json(const nlohmann::ordered_json& entry, CheckSpec& check_spec) {
  const auto url = entry.find("url");
  if (url == entry.end() || !url->is_string()) return false;
  check_spec.target = url->get<std::string>();
  if (const auto status = entry.find("expect_status"); status != entry.end()) {
    if (!status->is_string() || !parse_expected_status(status->get<std::string>())) return false;
    check_spec.expect_status = status->get<std::string>();
  }
  if (const auto keyword = entry.find("keyword"); keyword != entry.end()) {
    if (!keyword->is_string()) return false;
    check_spec.keyword = keyword->get<std::string>();
  }
  if (const auto absent = entry.find("keyword_absent"); absent != entry.end()) {
    if (!absent->is_boolean()) return false;
    check_spec.keyword_absent = absent->get<bool>();
  }
  if (const auto days = entry.find("cert_warn_days"); days != entry.end()) {
    if (!days->is_number_integer()) return false;
    const auto number = days->get<std::int64_t>();
    if (number < 1 || number > kMaxCertWarnDays) return false;
    check_spec.cert_warn_days = static_cast<int>(number);
  }
  if (const auto pin = entry.find("pin_sha256"); pin != entry.end()) {
    if (!pin->is_string()) return false;
    // Empty: no pin. A pin is kept as the check compares it.
    const auto text = pin->get<std::string>();
    if (!text.empty()) {
      auto canonical = canonical_fingerprint(text);
      if (!canonical) return false;
      check_spec.pin_sha256 = std::move(*canonical);
    }
  }
  return ping_port_from_json(entry, check_spec);
}

asio::awaitable<CheckResult> check_web(std::string /*ip*/, CheckSpec check_spec, Runtime& runtime,
                                       MonitorSettings settings) {
  // The transfer blocks its thread up to the limit: the pool takes it.
  auto fetch = [&check_spec, &settings] {
    return fetch_web(check_spec, settings.web_timeout, settings.web_ca_file);
  };
  co_return co_await runtime.run_blocking_ref(fetch);
}

asio::awaitable<CertificateReading> read_web_certificate(std::string url, Runtime& runtime,
                                                         MonitorSettings settings) {
  auto read = [&url, &settings] {
    return read_web_leaf(url, settings.web_timeout, settings.web_ca_file);
  };
  co_return co_await runtime.run_blocking_ref(read);
}

}  // namespace selvaro
