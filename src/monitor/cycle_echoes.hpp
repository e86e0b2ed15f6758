// The echoes of a cycle: every host whose kind begins with echoes gets its
// series from one round, on one thread and one socket per address family,
// so that all of them go out within the spread at the start of the cycle
// and a host's several echoes cost little more than one.
#pragma once

#include <algorithm>
#include <asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "monitor/check_spec.hpp"
#include "monitor/monitor_settings.hpp"
#include "net/echo_round.hpp"

namespace selvaro {

class Runtime;

// The echoes per host, held to what a series carries.
inline std::size_t echo_count(const MonitorSettings& settings) {
  return std::clamp<std::size_t>(settings.echoes, 1, EchoSeries::kMaxEchoes);
}
// The time between a host's echoes.
inline std::chrono::milliseconds echo_spacing(const MonitorSettings& settings) {
  return settings.echo_spread / static_cast<std::int64_t>(echo_count(settings));
}

// For each target (address text, check): its series when its kind begins
// with echoes and the text is an address; null otherwise (nothing sent).
asio::awaitable<std::vector<std::optional<EchoSeries>>> cycle_echoes(
    const std::vector<std::pair<std::string, CheckSpec>>& targets, Runtime& runtime,
    MonitorSettings settings);

// The target's check: the rest of it after its echoes where it has them,
// else the whole check (run_check).
asio::awaitable<CheckResult> run_check_after_echoes(std::string ip, CheckSpec check_spec,
                                                    std::optional<EchoSeries> echoes,
                                                    Runtime& runtime, MonitorSettings settings);

}  // namespace selvaro
