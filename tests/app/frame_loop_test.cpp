#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "app/frame_loop.hpp"
#include "app/frame_pace.hpp"
#include "app/frame_settle.hpp"
#include "support/runtime.hpp"
#include "support/wait.hpp"
#include "support/wake_signal.hpp"
#include "ui/gui_context.hpp"

namespace selvaro {
namespace {

using namespace std::chrono_literals;
using Clock = FramePace::Clock;

TEST(FrameSettle, AWakeWithoutInputDrawsOnlyWhileFramesChange) {
  struct Case {
    std::vector<std::uint64_t> hashes;  // after a settled frame drawing 7
    int drawn;
  };
  const Case cases[] = {
      {{7, 7, 7}, 1},     // nothing changed: one frame, no minimum
      {{8, 8, 8}, 2},     // a change, then the frame that shows it stands
      {{8, 9, 9, 9}, 3},  //
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, FrameSettle::kMaxFrames - FrameSettle::kMinFrames + 1},
  };
  for (const auto& c : cases) {
    FrameSettle settle;
    settle.restart();
    for (int i = 0; i < FrameSettle::kMinFrames; ++i) settle.frame_drawn(7);
    settle.resume();
    int drawn = 0;
    bool more = true;
    while (more && drawn < static_cast<int>(c.hashes.size())) {
      more = settle.frame_drawn(c.hashes[static_cast<std::size_t>(drawn++)]);
    }
    EXPECT_FALSE(more);
    EXPECT_EQ(drawn, c.drawn) << c.hashes[0];
  }
}

TEST(FramePace, InputIsShownAtOnceOtherFramesWaitTheirTurnAndOnlyChangesAreShown) {
  const Clock::time_point t0{};
  FramePace pace;
  EXPECT_EQ(pace.hold(t0), Clock::duration::zero());
  EXPECT_TRUE(pace.show(1, t0));
  EXPECT_TRUE(pace.show(1, t0 + 1ms)) << "a frame after input is shown even when it is the same";
  pace.settled();
  // A repaint request 10 ms later waits until the interval since the last shown is over.
  EXPECT_EQ(pace.hold(t0 + 11ms), FramePace::kInterval - 10ms);
  EXPECT_EQ(pace.hold(t0 + 1ms + FramePace::kInterval), Clock::duration::zero());
  EXPECT_FALSE(pace.show(1, t0 + 40ms)) << "nothing changed: not shown";
  EXPECT_EQ(pace.hold(t0 + 41ms), Clock::duration::zero()) << "an unshown frame costs no turn";
  EXPECT_TRUE(pace.show(2, t0 + 41ms));
  EXPECT_GT(pace.hold(t0 + 42ms), Clock::duration::zero());
  // Input cuts in: no wait, shown.
  pace.input();
  EXPECT_EQ(pace.hold(t0 + 42ms), Clock::duration::zero());
  EXPECT_TRUE(pace.show(2, t0 + 42ms));
}

// The loop with events from another thread: a task asking for a repaint
// for every finding, thousands a second, and the user's input.
class ThreadFrames final : public FrameHost {
 public:
  void wake(bool input = false) { events_.give(input); }
  bool poll() override { return events_.take(); }
  bool wait(std::optional<Seconds> timeout) override { return events_.wait(timeout); }
  bool closing() override { return close.load(); }
  std::uint64_t build() override {
    built.fetch_add(1);
    return content.load();
  }
  void show() override { shown.fetch_add(1); }

  std::atomic<bool> close{false};
  std::atomic<std::uint64_t> content{1};
  std::atomic<int> built{0}, shown{0};

 private:
  testing::WakeSignal events_;
};

TEST(FrameLoop, RepaintRequestsArePacedUnchangedFramesAreNotShownInputIsAtOnce) {
  auto runtime = testing::make_runtime();
  ThreadFrames frames;
  std::atomic<bool> pending{false};
  std::atomic<int> wakes{0};
  const auto ctx = std::make_shared<GuiContext>(*runtime, [&] {
    if (pending.exchange(true)) return;
    wakes.fetch_add(1);
    frames.wake();
  });
  std::thread loop([&] { run_frame_loop(*ctx, pending, frames); });
  // The first frames, the user's, settle.
  ASSERT_TRUE(
      testing::wait_until([&] { return frames.shown.load() >= FrameSettle::kMinFrames; }, 5s));
  std::this_thread::sleep_for(100ms);
  const int shown_at_start = frames.shown.load();

  // 300 ms of findings, each one a change and a repaint request.
  const auto start = Clock::now();
  int requests = 0;
  while (Clock::now() - start < 300ms) {
    frames.content.fetch_add(1);
    ctx->request_repaint();
    ++requests;
    std::this_thread::sleep_for(100us);
  }
  const auto took = Clock::now() - start;
  std::this_thread::sleep_for(100ms);
  const int paced = frames.shown.load() - shown_at_start;
  EXPECT_GE(paced, 1) << "the findings were never shown";
  // At most one shown frame per interval, one more for the last change.
  EXPECT_LE(paced, static_cast<int>(took / FramePace::kInterval) + 2) << requests << " requests";
  EXPECT_LT(wakes.load(), requests / 4) << "one wake-up per frame, not per request";

  // Requests that change nothing: frames are built, none is shown.
  const int built = frames.built.load(), shown = frames.shown.load();
  for (int i = 0; i < 5; ++i) {
    ctx->request_repaint();
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_GT(frames.built.load(), built);
  EXPECT_EQ(frames.shown.load(), shown);

  // Input: shown at once, even without a change, and more than one frame.
  frames.wake(true);
  EXPECT_TRUE(testing::wait_until(
      [&] { return frames.shown.load() - shown >= FrameSettle::kMinFrames; }, 5s));

  frames.close.store(true);
  frames.wake();
  loop.join();
  ctx->disconnect();
}

}  // namespace
}  // namespace selvaro
