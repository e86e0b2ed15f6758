// The rule "Verlust über x % in n Zyklen": one notice when a host loses more
// than x % of its echoes over its last n cycles, and one when each of its
// last n cycles lost less than that again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "monitor/latency_band.hpp"

namespace selvaro {

struct LossAlertRule {
  bool enabled = false;
  std::uint32_t above_percent = 20;  // 1 to 99
  std::uint32_t cycles = 5;          // 1 to kMaxLossCycles

  bool operator==(const LossAlertRule&) const = default;
};

inline constexpr std::uint32_t kMaxLossCycles = 100;

// A host's place in the rule: whether its notice is out, and for how many
// cycles in a row the loss has been under the limit since.
struct LossWatch {
  bool raised = false;
  std::uint32_t calm_cycles = 0;

  bool operator==(const LossWatch&) const = default;
};

enum class LossStep : std::uint8_t { None, Raise, Clear };

// Advances `watch` by the cycle that `band` got last (its newest recent
// point). `online`: a host counted as down gets its outage notice, not this
// one. `window_loss` is set to the loss over the last `cycles` cycles.
LossStep watch_loss(LossWatch& watch, const LossAlertRule& rule_as_set, const LatencyBand& band,
                    bool online, double& window_loss);

// The rule with its numbers held to their ranges.
LossAlertRule bounded_rule(LossAlertRule rule);

// "Hohe Paketverluste: Drucker" and "Host Drucker (198.18.0.2) verliert 31,7 %
// der Echos (letzte 5 Zyklen, Grenze 20 %)".
std::string loss_alert_summary(std::string_view name);
std::string loss_alert_body(std::string_view name, std::string_view ip, double loss,
                            const LossAlertRule& rule);
// "Paketverluste behoben: Drucker" and "Host Drucker (198.18.0.2) verliert
// wieder weniger als 20 % der Echos (letzte 5 Zyklen: 0,0 %)".
std::string loss_recovery_summary(std::string_view name);
std::string loss_recovery_body(std::string_view name, std::string_view ip, double loss,
                               const LossAlertRule& rule);

}  // namespace selvaro
