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
  explicit Job(Policy policy) : guard(flag, word, policy) {}

  std::unique_ptr<Runtime> runtime = [] {
    std::string error;
    return Runtime::create(error, 1);
  }();
  std::shared_ptr<TaskContext> ctx = std::make_shared<TaskContext>(*runtime);
  SharedFlag flag = make_flag(false);
  std::shared_ptr<std::atomic<std::uint64_t>> word =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  RunGuard guard;
};

TEST(RunGuard, ANewerRunReplacesTheOldOneAndOnlyTheNewestEndClearsTheFlag) {
  Job job(Policy::NewestWins);
  auto first = job.guard.start(job.ctx);
  ASSERT_TRUE(first);
  EXPECT_TRUE(job.flag->load());
  EXPECT_TRUE(first->current());

  auto second = job.guard.start(job.ctx);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id(), first->id() + 1);
  EXPECT_FALSE(first->newest()) << "its late findings no longer belong in the list";
  EXPECT_FALSE(first->current());
  EXPECT_TRUE(second->current());

  first.reset();
  EXPECT_TRUE(job.flag->load()) << "the old run's end leaves the new run's flag";
  EXPECT_EQ(job.ctx->repaint_requests(), 1u) << "every end asks for one repaint";

  job.guard.cancel();
  EXPECT_FALSE(second->current());
  EXPECT_TRUE(second->newest()) << "cancelled, not replaced";
  job.flag->store(true);  // as if a start were racing the end below
  second.reset();
  EXPECT_FALSE(job.flag->load());
  EXPECT_EQ(job.ctx->repaint_requests(), 2u);
}

TEST(RunGuard, AMovedRunEndsOnce) {
  Job job(Policy::NewestWins);
  std::optional<RunGuard::Run> moved;
  {
    auto run = job.guard.start(job.ctx);
    moved.emplace(std::move(*run));
  }
  EXPECT_TRUE(job.flag->load()) << "the moved-from run ended nothing";
  EXPECT_EQ(job.ctx->repaint_requests(), 0u);
  moved.reset();
  EXPECT_FALSE(job.flag->load());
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
    ASSERT_TRUE(job.flag->load()) << "iteration " << i;
    fresh.reset();
    ASSERT_FALSE(job.flag->load()) << "iteration " << i;
  }
}

TEST(RunGuard, OneAtATimeKeepsTheLivingRun) {
  Job job(Policy::OneAtATime);
  auto run = job.guard.start(job.ctx);
  ASSERT_TRUE(run);
  EXPECT_EQ(job.word->load() % 2, 1u) << "odd while a run lives";
  const auto alive = job.word->load();

  job.guard.cancel();
  EXPECT_FALSE(run->current());
  EXPECT_FALSE(job.guard.start(job.ctx)) << "a start finds the run alive";
  EXPECT_TRUE(job.flag->load());
  EXPECT_TRUE(run->current()) << "it carries on without noticing the stop";
  EXPECT_EQ(job.word->load(), alive);

  // The run sees the flag cleared; a start slips in between its release and
  // its check: it carries on instead of leaving the start without a run.
  job.guard.cancel();
  job.flag->store(true);
  EXPECT_TRUE(run->carry_on());
  EXPECT_EQ(job.word->load() % 2, 1u);

  job.guard.cancel();
  EXPECT_FALSE(run->carry_on()) << "no start came in: the run ends";
  EXPECT_EQ(job.word->load() % 2, 0u);
  EXPECT_FALSE(job.flag->load()) << "the flag is the user's";

  auto next = job.guard.start(job.ctx);
  ASSERT_TRUE(next) << "a start after the end begins a new run";
  run.reset();  // the ended run's destruction changes nothing
  EXPECT_EQ(job.word->load() % 2, 1u);
  next.reset();
  EXPECT_EQ(job.word->load() % 2, 0u);
  EXPECT_TRUE(job.flag->load()) << "an end leaves the flag alone";
  EXPECT_EQ(job.ctx->repaint_requests(), 0u) << "nor asks for a repaint";
}

}  // namespace
}  // namespace selvaro
