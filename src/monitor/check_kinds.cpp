#include "monitor/check_kinds.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "monitor/checks/ping_port.hpp"
#include "monitor/checks/web.hpp"
#include "monitor/watch_target.hpp"

namespace selvaro {

std::span<const CheckKind> check_kinds() {
  static constexpr std::array kKinds{ping_port_check(), web_check()};
  return kKinds;
}

const CheckKind* find_check_kind(std::string_view id) {
  const auto kinds = check_kinds();
  const auto found =
      std::find_if(kinds.begin(), kinds.end(), [id](const CheckKind& k) { return k.id == id; });
  return found == kinds.end() ? nullptr : &*found;
}

// GCC 12 with the sanitizers inlines the coroutine frame's allocation here
// but not its release, and then reports the pair as mismatched; both are
// Asio's own frame allocator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<CheckResult> run_check(std::string ip, CheckSpec check_spec, Runtime& runtime,
                                       MonitorSettings settings) {
  const CheckKind* kind = find_check_kind(check_spec.kind);
  if (!kind) co_return CheckResult{std::nullopt, {CheckReason::Code::UnknownKind}};
  co_return co_await kind->run(std::move(ip), std::move(check_spec), runtime, settings);
}
#pragma GCC diagnostic pop

std::optional<std::string> canonical_fingerprint(std::string_view text) {
  constexpr std::size_t kPairs = 32;
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  std::string digits;
  for (const char c : text) {
    if (c == ':' || c == ' ') continue;
    const char upper = (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
    if (kHexDigits.find(upper) == std::string_view::npos || digits.size() == 2 * kPairs)
      return std::nullopt;
    digits += upper;
  }
  if (digits.size() != 2 * kPairs) return std::nullopt;
  std::string pairs;
  for (std::size_t i = 0; i < kPairs; ++i) {
    if (i != 0) pairs += ':';
    pairs.append(digits, 2 * i, 2);
  }
  return pairs;
}

std::optional<CheckSpec> check_spec_of(const CheckInput& input) {
  if (input.port < 1 || input.port > 65535) return std::nullopt;
  if (input.cert_warn_days < 1 || input.cert_warn_days > kMaxCertWarnDays) return std::nullopt;
  CheckSpec check_spec{input.kind,          static_cast<std::uint16_t>(input.port),
                       input.target,        input.expect_status,
                       input.keyword,       input.keyword_absent,
                       input.cert_warn_days};
  if (input.pin_certificate) {
    auto pin = canonical_fingerprint(input.pin_sha256);
    if (!pin) return std::nullopt;
    check_spec.pin_sha256 = std::move(*pin);
  }
  return check_spec;
}

const std::string& alert_address(const WatchTarget& host) {
  const CheckKind* kind = find_check_kind(host.check.kind);
  return kind && kind->address ? host.check.target : host.ip;
}

std::string reason_text(const CheckReason& reason) {
  using Code = CheckReason::Code;
  switch (reason.code) {
    case Code::BadStatus:
      return "Status " + std::to_string(reason.status);
    case Code::KeywordMissing:
      return "Schlüsselwort fehlt";
    case Code::KeywordFound:
      return "Schlüsselwort gefunden";
    case Code::CertificateInvalid:
      return "Zertifikat ungültig: " + reason.detail;
    case Code::Timeout:
      return "Zeitüberschreitung nach " + std::to_string(reason.status) + " s";
    case Code::NoConnection:
      return "Keine Verbindung";
    case Code::TooManyRedirects:
      return "Zu viele Weiterleitungen";
    case Code::RedirectRefused:
      return "Weiterleitung abgelehnt";
    case Code::Answered:
    case Code::NoAnswer:
    case Code::NotAnAddress:
    case Code::NoDescriptor:
    case Code::UnknownKind:
      break;
  }
  return {};
}

std::string failure_text(const CheckReason& reason) {
  if (reason.code == CheckReason::Code::BadStatus) return "HTTP " + std::to_string(reason.status);
  return reason_text(reason);
}

}  // namespace selvaro
