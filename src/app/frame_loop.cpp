#include "app/frame_loop.hpp"

#include "app/frame_pace.hpp"
#include "app/frame_settle.hpp"
#include "ui/gui_context.hpp"

namespace selvaro {

void run_frame_loop(GuiContext& ctx, std::atomic<bool>& wake_pending, FrameHost& host) {
  FrameSettle settle;
  FramePace pace;
  settle.restart();  // the first frames
  bool more = true;
  const auto take = [&](bool input) {
    if (!input) return false;
    settle.restart();
    pace.input();
    return true;
  };
  while (!host.closing()) {
    const bool animating = ctx.take_animation_request();
    const auto frame_due = ctx.take_frame_request();
    if (more || animating) {
      take(host.poll());
    } else if (!take(host.wait(frame_due ? std::optional<FrameHost::Seconds>(*frame_due)
                                         : std::nullopt))) {
      // A repaint request or a widget's timer, not the user.
      settle.resume();
    }
    // Frames nobody asked for by hand wait for their turn; input cuts in.
    for (auto hold = pace.hold(FramePace::Clock::now()); hold > FramePace::Clock::duration::zero();
         hold = pace.hold(FramePace::Clock::now())) {
      take(host.wait(hold));
    }
    if (host.closing()) break;
    // Requests from here on wake the next wait; this frame shows the rest.
    wake_pending.store(false);
    const std::uint64_t hash = host.build();
    if (pace.show(hash, FramePace::Clock::now())) host.show();
    more = settle.frame_drawn(hash);
    if (!more) pace.settled();
  }
}

}  // namespace selvaro
