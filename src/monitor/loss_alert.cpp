#include "monitor/loss_alert.hpp"

#include <algorithm>

#include "monitor/availability.hpp"

namespace selvaro {
namespace {

std::string loss_host_text(std::string_view name, std::string_view ip) {
  std::string text = "Host ";
  text += name;
  text += " (";
  text += ip;
  text += ")";
  return text;
}

}  // namespace

LossAlertRule bounded_rule(LossAlertRule rule) {
  rule.above_percent = std::clamp<std::uint32_t>(rule.above_percent, 1, 99);
  rule.cycles = std::clamp<std::uint32_t>(rule.cycles, 1, kMaxLossCycles);
  return rule;
}

LossStep watch_loss(LossWatch& watch, const LossAlertRule& rule_as_set, const LatencyBand& band,
                    bool online, double& window_loss) {
  window_loss = 0.0;
  const auto& recent = band.recent();
  if (!rule_as_set.enabled || recent.empty()) return LossStep::None;
  const LossAlertRule rule = bounded_rule(rule_as_set);
  const double limit = rule.above_percent / 100.0;
  const std::size_t n = std::min<std::size_t>(rule.cycles, recent.size());
  std::uint64_t sent = 0, lost = 0;
  for (std::size_t i = recent.size() - n; i < recent.size(); ++i) {
    sent += recent[i].sent;
    lost += recent[i].lost;
  }
  if (sent > 0) window_loss = static_cast<double>(lost) / static_cast<double>(sent);
  if (!watch.raised) {
    // Only a full window of cycles tells a loss from a single bad cycle.
    if (online && n == rule.cycles && window_loss > limit) {
      watch = {true, 0};
      return LossStep::Raise;
    }
    return LossStep::None;
  }
  watch.calm_cycles = recent.back().loss() < limit ? watch.calm_cycles + 1 : 0;
  if (watch.calm_cycles < rule.cycles) return LossStep::None;
  watch = {};
  return LossStep::Clear;
}

std::string loss_alert_summary(std::string_view name) {
  std::string text = "Hohe Paketverluste: ";
  text += name;
  return text;
}

std::string loss_alert_body(std::string_view name, std::string_view ip, double loss,
                            const LossAlertRule& rule) {
  std::string body = loss_host_text(name, ip);
  body += " verliert ";
  body += loss_text(loss);
  body += " der Echos (letzte ";
  body += std::to_string(rule.cycles);
  body += " Zyklen, Grenze ";
  body += std::to_string(rule.above_percent);
  body += " %)";
  return body;
}

std::string loss_recovery_summary(std::string_view name) {
  std::string text = "Paketverluste behoben: ";
  text += name;
  return text;
}

std::string loss_recovery_body(std::string_view name, std::string_view ip, double loss,
                               const LossAlertRule& rule) {
  std::string body = loss_host_text(name, ip);
  body += " verliert wieder weniger als ";
  body += std::to_string(rule.above_percent);
  body += " % der Echos (letzte ";
  body += std::to_string(rule.cycles);
  body += " Zyklen: ";
  body += loss_text(loss);
  body += ")";
  return body;
}

}  // namespace selvaro
