#include "monitor/loss_rule_actions.hpp"

#include <memory>

#include "core/runtime.hpp"
#include "core/task_context.hpp"
#include "monitor/loss_rule_store.hpp"
#include "monitor/monitor_state.hpp"

namespace selvaro {
namespace {

// Each save writes the newest rule: the last one to run writes the rule as
// it was last set.
asio::awaitable<void> save_loss_rule_on_pool(Runtime& runtime, std::shared_ptr<LossRuleStore> store,
                                             Shared<LossAlertRule> rule) {
  auto job = [&store, &rule] { store->save(rule->copy()); };
  co_await runtime.run_blocking_ref(job);
}

}  // namespace

void load_loss_rule(MonitorState& state) {
  state.loss_rule->set(state.loss_rule_store->load());
}

void set_loss_rule(MonitorState& state, TaskContext& ctx, LossAlertRule rule) {
  rule = bounded_rule(rule);
  if (state.loss_rule->copy() == rule) return;
  state.loss_rule->set(rule);
  ctx.spawn(save_loss_rule_on_pool(ctx.runtime(), state.loss_rule_store, state.loss_rule));
}

}  // namespace selvaro
