// The handle panels draw through: the task context plus the frame requests
// of animated and slowly changing widgets.
#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include "core/task_context.hpp"

namespace selvaro {

class GuiContext final : public TaskContext {
 public:
  using TaskContext::TaskContext;

  // GUI thread, during a frame: an animated widget wants the next frame soon.
  void request_animation_frame() { animating_ = true; }
  bool take_animation_request() { return std::exchange(animating_, false); }
  // GUI thread, during a frame: a slowly changing widget (a clock, a counter
  // nobody announces) wants another frame within `delay`.
  void request_frame_within(std::chrono::milliseconds delay) {
    if (!frame_due_ || delay < *frame_due_) frame_due_ = delay;
  }
  std::optional<std::chrono::milliseconds> take_frame_request() {
    return std::exchange(frame_due_, std::nullopt);
  }

 private:
  bool animating_ = false;                              // GUI thread only
  std::optional<std::chrono::milliseconds> frame_due_;  // GUI thread only
};

}  // namespace selvaro
