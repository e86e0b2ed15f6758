// When the window draws a frame nobody asked for by hand, and whether it
// shows it.
#pragma once

#include <chrono>
#include <cstdint>

namespace selvaro {

// Frames after input are drawn at once and always shown. Every other frame
// (a task's repaint request, a widget's timer, an animation) waits until
// kInterval has passed since the last one shown, so a run that reports
// thousands of findings a second costs at most 30 frames a second; and such
// a frame that draws what is already on screen is not shown at all.
class FramePace {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kInterval = std::chrono::microseconds(33'334);

  // Input arrived: the frames until the window settles again are the user's.
  void input() { by_hand_ = true; }
  // The frames that followed an event have settled.
  void settled() { by_hand_ = false; }
  bool by_hand() const { return by_hand_; }

  // How long the next frame waits: null after input.
  Clock::duration hold(Clock::time_point now) const {
    if (by_hand_ || !has_shown_) return Clock::duration::zero();
    const Clock::time_point due = shown_at_ + kInterval;
    return due > now ? due - now : Clock::duration::zero();
  }

  // A frame drawing `hash` is ready: true when it is to be shown. A frame
  // is shown when it follows input or differs from the one on screen.
  bool show(std::uint64_t hash, Clock::time_point now) {
    if (!by_hand_ && has_shown_ && hash == shown_hash_) return false;
    has_shown_ = true;
    shown_hash_ = hash;
    shown_at_ = now;
    return true;
  }

 private:
  bool by_hand_ = true;  // the first frames are shown
  bool has_shown_ = false;
  std::uint64_t shown_hash_ = 0;
  Clock::time_point shown_at_{};
};

}  // namespace selvaro
