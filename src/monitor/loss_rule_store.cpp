#include "monitor/loss_rule_store.hpp"

#include <cerrno>
#include <nlohmann/json.hpp>

#include "platform/atomic_file.hpp"
#include "platform/kept_file.hpp"

namespace selvaro {
namespace {

constexpr int kLossRuleVersion = 1;
// A rule takes a few dozen bytes; anything much larger is not ours.
constexpr std::size_t kMaxLossRuleFile = 4096;

std::optional<std::uint32_t> loss_rule_number(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  const auto value = it->get<std::int64_t>();
  if (value < 0 || value > 1'000'000) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string loss_rule_json(const LossAlertRule& rule) {
  const nlohmann::ordered_json j{{"version", kLossRuleVersion},
                                 {"enabled", rule.enabled},
                                 {"above_percent", rule.above_percent},
                                 {"cycles", rule.cycles}};
  return j.dump(2) + "\n";
}

std::optional<LossAlertRule> parse_loss_rule(std::string_view text) {
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object() || loss_rule_number(j, "version") != kLossRuleVersion) return std::nullopt;
  const auto enabled = j.find("enabled");
  const auto above = loss_rule_number(j, "above_percent");
  const auto cycles = loss_rule_number(j, "cycles");
  if (enabled == j.end() || !enabled->is_boolean() || !above || !cycles) return std::nullopt;
  return bounded_rule({enabled->get<bool>(), *above, *cycles});
}

std::optional<std::filesystem::path> loss_rule_path(
    const std::optional<std::filesystem::path>& watchlist_file) {
  if (!watchlist_file) return std::nullopt;
  return watchlist_file->parent_path() / "loss_alert.json";
}

LossAlertRule LossRuleStore::load() {
  if (!file_) return {};
  const KeptFileText file = read_kept_file(*file_, kMaxLossRuleFile);
  if (file.error == ENOENT || file.error == ENOTDIR) return {};
  std::optional<LossAlertRule> rule;
  if (file.error == 0 && file.problem.empty()) rule = parse_loss_rule(file.text);
  if (rule) return *rule;
  // Kept for a look, never written over.
  const SetAside aside = set_aside_file(*file_);
  std::string problem = "Verlustregel loss_alert.json unbrauchbar";
  if (aside.error == 0) {
    problem += ", als ";
    problem += aside.to.filename().string();
    problem += " beiseitegelegt";
  }
  problem += ": aus.";
  const std::lock_guard lock(mutex_);
  problem_ = std::move(problem);
  return {};
}

void LossRuleStore::save(const LossAlertRule& rule) {
  if (!file_) return;
  const std::lock_guard writing(write_mutex_);
  std::error_code error;
  std::filesystem::create_directories(file_->parent_path(), error);
  error = replace_file_atomically(*file_, loss_rule_json(rule), 0600);
  std::string problem;
  if (error) {
    problem = "Verlustregel nicht gespeichert (";
    problem += error.message();
    problem += ").";
  }
  const std::lock_guard lock(mutex_);
  problem_ = std::move(problem);
}

std::string LossRuleStore::problem() const {
  const std::lock_guard lock(mutex_);
  return problem_;
}

}  // namespace selvaro
