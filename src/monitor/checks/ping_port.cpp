#include "monitor/checks/ping_port.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <span>

#include "core/runtime.hpp"
#include "monitor/cycle_echoes.hpp"
#include "net/echo_round.hpp"
#include "net/probe_result.hpp"
#include "net/sockaddr.hpp"
#include "net/targets.hpp"
#include "net/tcp_probe.hpp"

namespace selvaro {
namespace {

CheckResult ping_port_result(const ProbeResult& probe) {
  if (probe.answer) return {probe.answer, {CheckReason::Code::Answered}};
  if (probe.no_descriptor) return {std::nullopt, {CheckReason::Code::NoDescriptor}};
  return {std::nullopt, {CheckReason::Code::NoAnswer}};
}

}  // namespace

void ping_port_to_json(const CheckSpec& check_spec, nlohmann::ordered_json& entry) {
  entry["port"] = check_spec.port;
}

bool ping_port_from_json(const nlohmann::ordered_json& entry, CheckSpec& check_spec) {
  const auto port = entry.find("port");
  // Lists from before ports were kept: the default one.
  if (port == entry.end()) return true;
  if (!port->is_number_unsigned()) return false;
  const auto number = port->get<std::uint64_t>();
  if (number < 1 || number > 65535) return false;
  check_spec.port = static_cast<std::uint16_t>(number);
  return true;
}

// GCC 12 with the sanitizers inlines the coroutine frames' allocation here
// but not their release, and then reports the pair as mismatched; both are
// Asio's own frame allocator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<CheckResult> check_ping_port(std::string ip, CheckSpec check_spec, Runtime& runtime,
                                             MonitorSettings settings) {
  const auto parsed = parse_ip_strict(ip);
  if (!parsed) co_return CheckResult{std::nullopt, {CheckReason::Code::NotAnAddress}};
  // The series blocks its thread for up to the spread and the time limit;
  // the pool takes it so that no worker of the runtime stalls.
  const std::array<asio::ip::address, 1> address{*parsed};
  auto send = [&address, &settings] {
    return ping_icmp_round(address, echo_count(settings), echo_spacing(settings),
                           settings.icmp_timeout_ms)[0];
  };
  const EchoSeries echoes = co_await runtime.run_blocking_ref(send);
  co_return co_await ping_port_after_echoes(std::move(ip), std::move(check_spec), echoes, runtime,
                                            settings);
}

asio::awaitable<CheckResult> ping_port_after_echoes(std::string ip, CheckSpec check_spec,
                                                    EchoSeries series, Runtime& /*runtime*/,
                                                    MonitorSettings settings) {
  const auto parsed = parse_ip_strict(ip);
  if (!parsed) co_return CheckResult{std::nullopt, {CheckReason::Code::NotAnAddress}};
  // A mapped address (::ffff:a.b.c.d) is the IPv4 host; only IPv4 reaches it.
  const asio::ip::address address = unmapped(*parsed);
  std::optional<EchoSummary> echoes;
  if (series.sent > 0) echoes = summarize_echoes(std::span(series.answers.data(), series.sent));
  const ProbeResult echo = series.no_descriptor           ? ProbeResult::out_of_descriptors()
                           : echoes && echoes->answered() ? ProbeResult{echoes->median}
                                                          : ProbeResult{};
  if (echo.answer) {
    CheckResult result = ping_port_result(echo);
    result.echoes = echoes;
    co_return result;
  }
  const ProbeResult tcp =
      co_await tcp_connect_elapsed(address, check_spec.port, settings.tcp_timeout);
  if (tcp.answer || !echo.no_descriptor) {
    CheckResult result = ping_port_result(tcp);
    result.echoes = echoes;
    co_return result;
  }
  // The echoes were never sent: a silent port alone does not make the host
  // silent (it may answer only the echo).
  co_return ping_port_result(ProbeResult::out_of_descriptors());
}
#pragma GCC diagnostic pop

}  // namespace selvaro
