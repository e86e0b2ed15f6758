#include "core/run_guard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/runtime.hpp"
#include "core/task_context.hpp"

namespace selvaro {
namespace {

using Policy = RunGuard::Policy;

struct Job {
  explicit Job(Policy policy) : guard(policy) {}

  std::unique_ptr<Runtime> runtime = [] {
    std::string error;
    return Runtime::create(error, 1);
  }();
  std::shared_ptr<TaskContext> ctx = std::make_shared<TaskContext>(*runtime);
  RunGuard guard;
};

TEST(RunGuard, ANewerRunReplacesTheOldOneAndOnlyTheNewestEndClearsTheFlag) {
  Job job(Policy::NewestWins);
  auto first = job.guard.start(job.ctx);
  ASSERT_TRUE(first);
  EXPECT_TRUE(job.guard.running());
  EXPECT_TRUE(first->current());

  auto second = job.guard.start(job.ctx);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id(), first->id() + 1);
  EXPECT_FALSE(first->newest()) << "its late findings no longer belong in the list";
  EXPECT_FALSE(first->current());
  EXPECT_TRUE(second->current());

  first.reset();
  EXPECT_TRUE(job.guard.running()) << "the old run's end leaves the new run's flag";
  EXPECT_EQ(job.ctx->repaint_requests(), 1u) << "every end asks for one repaint";

  EXPECT_EQ(job.guard.generation(), second->id());
  second.reset();
  EXPECT_FALSE(job.guard.running()) << "the newest run's end clears the flag";
  EXPECT_EQ(job.ctx->repaint_requests(), 2u);

  auto third = job.guard.start(job.ctx);
  job.guard.cancel();
  EXPECT_FALSE(third->current());
  EXPECT_TRUE(third->newest()) << "cancelled, not replaced";
}

TEST(RunGuard, AMovedRunEndsOnce) {
  Job job(Policy::NewestWins);
  std::optional<RunGuard::Run> moved;
  {
    auto run = job.guard.start(job.ctx);
    moved.emplace(std::move(*run));
  }
  EXPECT_TRUE(job.guard.running()) << "the moved-from run ended nothing";
  EXPECT_EQ(job.ctx->repaint_requests(), 0u);
  moved.reset();
  EXPECT_FALSE(job.guard.running());
  EXPECT_EQ(job.ctx->repaint_requests(), 1u);
}

// An old run ending on another thread while a new one starts must never
// clear the new run's flag, whatever the interleaving.
TEST(RunGuard, AnEndRacingAStartNeverClearsTheNewRunsFlag) {
  Job job(Policy::NewestWins);
  for (int i = 0; i < 2000; ++i) {
    auto old = job.guard.start(job.ctx);
    std::optional<RunGuard::Run> fresh;
    std::thread ender([run = std::move(*old)]() mutable { auto end = std::move(run); });
    fresh.emplace(std::move(*job.guard.start(job.ctx)));
    ender.join();
    ASSERT_TRUE(job.guard.running()) << "iteration " << i;
    fresh.reset();
    ASSERT_FALSE(job.guard.running()) << "iteration " << i;
  }
}

TEST(RunGuard, OneAtATimeKeepsTheLivingRun) {
  Job job(Policy::OneAtATime);
  auto run = job.guard.start(job.ctx);
  ASSERT_TRUE(run);
  EXPECT_TRUE(job.guard.run_alive());

  job.guard.cancel();
  EXPECT_FALSE(run->current());
  EXPECT_FALSE(job.guard.start(job.ctx)) << "a start finds the run alive";
  EXPECT_TRUE(job.guard.running());
  EXPECT_TRUE(run->current()) << "it carries on without noticing the stop";
  EXPECT_TRUE(job.guard.run_alive());

  // The run sees the flag cleared; a start slips in between its release and
  // its check: it carries on instead of leaving the start without a run.
  job.guard.cancel();
  EXPECT_FALSE(job.guard.start(job.ctx));
  EXPECT_TRUE(run->carry_on());
  EXPECT_TRUE(job.guard.run_alive());

  job.guard.cancel();
  EXPECT_FALSE(run->carry_on()) << "no start came in: the run ends";
  EXPECT_FALSE(job.guard.run_alive());
  EXPECT_FALSE(job.guard.running()) << "the flag is the user's";

  auto next = job.guard.start(job.ctx);
  ASSERT_TRUE(next) << "a start after the end begins a new run";
  run.reset();  // the ended run's destruction changes nothing
  EXPECT_TRUE(job.guard.run_alive());
  next.reset();
  EXPECT_FALSE(job.guard.run_alive());
  EXPECT_TRUE(job.guard.running()) << "an end leaves the flag alone";
  EXPECT_EQ(job.ctx->repaint_requests(), 0u) << "nor asks for a repaint";
}

}  // namespace
}  // namespace selvaro
