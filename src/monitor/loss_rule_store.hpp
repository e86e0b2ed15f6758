// The loss rule between runs: loss_alert.json beside the watch list,
// {"version": 1, "enabled": true, "above_percent": 20, "cycles": 5}, replaced
// atomically; a file that is no such rule is set aside as loss_alert.json.bad
// (.bad.2, …) and the rule starts off.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/loss_alert.hpp"

namespace selvaro {

std::string loss_rule_json(const LossAlertRule& rule);
// The rule of a file's text, its numbers held to their ranges; null when the
// text is no rule file.
std::optional<LossAlertRule> parse_loss_rule(std::string_view text);

// loss_alert.json in the watch list's folder; null without one.
std::optional<std::filesystem::path> loss_rule_path(
    const std::optional<std::filesystem::path>& watchlist_file);

class LossRuleStore {
 public:
  explicit LossRuleStore(std::optional<std::filesystem::path> file = std::nullopt)
      : file_(std::move(file)) {}

  // A missing file is the rule as it starts (off).
  LossAlertRule load();
  // Replaces the file (mode 0600). Blocking, never on the GUI thread; saves
  // run one at a time.
  void save(const LossAlertRule& rule);
  // What went wrong with the file, empty when nothing did.
  std::string problem() const;

 private:
  const std::optional<std::filesystem::path> file_;
  std::mutex write_mutex_;  // across a whole save
  mutable std::mutex mutex_;
  std::string problem_;
};

}  // namespace selvaro
