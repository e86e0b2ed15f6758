#include "monitor/cycle_echoes.hpp"

#include "core/runtime.hpp"
#include "monitor/check_kinds.hpp"
#include "net/sockaddr.hpp"
#include "net/targets.hpp"

namespace selvaro {

// GCC 12 with the sanitizers inlines the coroutine frames' allocation here
// but not their release, and then reports the pair as mismatched; both are
// Asio's own frame allocator.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

asio::awaitable<std::vector<std::optional<EchoSeries>>> cycle_echoes(
    const std::vector<std::pair<std::string, CheckSpec>>& targets, Runtime& runtime,
    MonitorSettings settings) {
  std::vector<std::optional<EchoSeries>> out(targets.size());
  std::vector<asio::ip::address> addresses;
  std::vector<std::size_t> which;  // the target of each address
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const CheckKind* kind = find_check_kind(targets[i].second.kind);
    if (!kind || !kind->after_echoes) continue;
    const auto parsed = parse_ip_strict(targets[i].first);
    if (!parsed) continue;  // its check says so without sending anything
    addresses.push_back(*parsed);
    which.push_back(i);
  }
  if (addresses.empty()) co_return out;
  // The round blocks its thread for the spread and the time limit.
  auto send = [&addresses, &settings] {
    return ping_icmp_round(addresses, echo_count(settings), echo_spacing(settings),
                           settings.icmp_timeout_ms);
  };
  const std::vector<EchoSeries> series = co_await runtime.run_blocking_ref(send);
  for (std::size_t k = 0; k < which.size(); ++k) out[which[k]] = series[k];
  co_return out;
}

asio::awaitable<CheckResult> run_check_after_echoes(std::string ip, CheckSpec check_spec,
                                                    std::optional<EchoSeries> echoes,
                                                    Runtime& runtime, MonitorSettings settings) {
  const CheckKind* kind = find_check_kind(check_spec.kind);
  if (!echoes || !kind || !kind->after_echoes)
    co_return co_await run_check(std::move(ip), std::move(check_spec), runtime, settings);
  co_return co_await kind->after_echoes(std::move(ip), std::move(check_spec), *echoes, runtime,
                                        settings);
}

#pragma GCC diagnostic pop

}  // namespace selvaro
