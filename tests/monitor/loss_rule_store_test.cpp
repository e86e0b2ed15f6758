#include "monitor/loss_rule_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "monitor/loss_rule_actions.hpp"
#include "monitor/monitor_actions.hpp"
#include "monitor/monitor_state.hpp"
#include "monitor/watchlist_store.hpp"
#include "support/runtime.hpp"
#include "support/wait.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LossRuleFile, ReadsWhatItWritesAndNothingElse) {
  const LossAlertRule rule{true, 12, 7};
  EXPECT_EQ(parse_loss_rule(loss_rule_json(rule)), rule);
  struct Case {
    const char* text;
    std::optional<LossAlertRule> rule;
  };
  const Case cases[] = {
      {R"({"version":1,"enabled":false,"above_percent":30,"cycles":2})",
       LossAlertRule{false, 30, 2}},
      // Numbers out of range are held to it.
      {R"({"version":1,"enabled":true,"above_percent":0,"cycles":5000})",
       LossAlertRule{true, 1, kMaxLossCycles}},
      {R"({"version":2,"enabled":true,"above_percent":30,"cycles":2})", std::nullopt},
      {R"({"version":1,"enabled":1,"above_percent":30,"cycles":2})", std::nullopt},
      {R"({"version":1,"enabled":true,"above_percent":-3,"cycles":2})", std::nullopt},
      {R"({"version":1,"enabled":true,"cycles":2})", std::nullopt},
      {"[1,2]", std::nullopt},
      {"{", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_loss_rule(c.text), c.rule) << c.text;
}

TEST(LossRuleFile, TheRuleSurvivesARestart) {
  const auto list_file = watchlist_path_from_env();
  ASSERT_TRUE(list_file);
  const auto rule_file = *loss_rule_path(list_file);
  {
    testing::TaskFixture<MonitorState> f{list_file};
    load_watch_list(f.app);
    EXPECT_EQ(f.app.loss_rule->copy(), LossAlertRule{}) << "off without a file";
    set_loss_rule(f.app, *f.ctx, {true, 15, 4});
    ASSERT_TRUE(testing::wait_until(
        [&] {
          return parse_loss_rule(file_text(rule_file)) == LossAlertRule{true, 15, 4};
        },
        15s));
  }
  MonitorState state(list_file);
  load_watch_list(state);
  EXPECT_EQ(state.loss_rule->copy(), (LossAlertRule{true, 15, 4}));
  EXPECT_EQ(monitor_problem(state), "");
}

TEST(LossRuleFile, ADamagedFileIsSetAsideAndTheRuleIsOff) {
  const auto list_file = watchlist_path_from_env();
  ASSERT_TRUE(list_file);
  const auto rule_file = *loss_rule_path(list_file);
  std::filesystem::create_directories(rule_file.parent_path());
  std::ofstream(rule_file) << "{\"version\":1,\"enabled\":tru";
  MonitorState state(list_file);
  load_watch_list(state);
  EXPECT_EQ(state.loss_rule->copy(), LossAlertRule{});
  EXPECT_EQ(
      monitor_problem(state),
      "Verlustregel loss_alert.json unbrauchbar, als loss_alert.json.bad beiseitegelegt: aus.");
  EXPECT_EQ(file_text(rule_file.string() + ".bad"), "{\"version\":1,\"enabled\":tru");
  EXPECT_FALSE(std::filesystem::exists(rule_file));
}

}  // namespace
}  // namespace selvaro
