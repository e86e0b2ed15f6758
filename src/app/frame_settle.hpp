// When to stop drawing after an event: once a frame looks like the one before.
#pragma once

#include <cstdint>

struct ImDrawData;

namespace selvaro {

// A cheap fingerprint of what a frame draws: vertices, indices, clip
// rectangles and textures of every draw list.
std::uint64_t draw_data_hash(const ImDrawData& data);

// Counts the frames drawn after an event. Widgets seen for the first time
// (a table fitting its columns, a tooltip sizing itself) need a few frames to
// find their layout, so frames go on until two in a row draw the same, and at
// most kMaxFrames of them follow the event. The first kMinFrames are always
// drawn, so that hover and click states settle.
class FrameSettle {
 public:
  static constexpr int kMinFrames = 3;
  static constexpr int kMaxFrames = 8;

  // An event arrived: the coming frames are to be drawn.
  void restart() {
    drawn_ = 0;
    has_last_ = false;
  }
  // A wake that is no input (a repaint request, a timer): no minimum, frames
  // go on only while each differs from the one before, the first compared
  // with the last frame drawn.
  void resume() { drawn_ = kMinFrames - 1; }
  // Reports a drawn frame (the event's own frame counts); true when another
  // one is needed.
  bool frame_drawn(std::uint64_t hash);
  // True when the last frame drawn looked like the one before it.
  bool settled() const { return settled_; }

 private:
  int drawn_ = kMaxFrames;  // nothing to do before the first event
  bool has_last_ = false;
  bool settled_ = true;
  std::uint64_t last_ = 0;
};

}  // namespace selvaro
