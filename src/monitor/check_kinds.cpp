#include "monitor/check_kinds.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "monitor/checks/ping_port.hpp"
#include "monitor/checks/web.hpp"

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

asio::awaitable<CheckResult> run_check(std::string ip, CheckSpec check_spec, Runtime& runtime,
                                       MonitorSettings settings) {
  const CheckKind* kind = find_check_kind(check_spec.kind);
  if (!kind) co_return CheckResult{std::nullopt, {CheckReason::Code::UnknownKind}};
  co_return co_await kind->run(std::move(ip), std::move(check_spec), runtime, settings);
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
