#include "monitor/check_kinds.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "monitor/checks/ping_port.hpp"

namespace selvaro {

std::span<const CheckKind> check_kinds() {
  static constexpr std::array kKinds{ping_port_check()};
  return kKinds;
}

const CheckKind* find_check_kind(std::string_view id) {
  const auto kinds = check_kinds();
  const auto found =
      std::find_if(kinds.begin(), kinds.end(), [id](const CheckKind& k) { return k.id == id; });
  return found == kinds.end() ? nullptr : &*found;
}

asio::awaitable<CheckResult> run_check(std::string ip, CheckSpec spec, Runtime& runtime,
                                       MonitorSettings settings) {
  const CheckKind* kind = find_check_kind(spec.kind);
  if (!kind) co_return CheckResult{std::nullopt, {CheckReason::Code::UnknownKind}};
  co_return co_await kind->run(std::move(ip), std::move(spec), runtime, settings);
}

std::string reason_text(const CheckReason& reason) {
  if (reason.code != CheckReason::Code::BadStatus) return {};
  std::string text = "Status ";
  text += std::to_string(reason.status);
  return text;
}

}  // namespace selvaro
