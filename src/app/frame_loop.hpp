// The window's frame loop, apart from the window system: when to wait, when
// to draw, and whether to show what was drawn.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace selvaro {

class GuiContext;

// What the loop needs from a window system.
class FrameHost {
 public:
  using Seconds = std::chrono::duration<double>;
  virtual ~FrameHost() = default;
  // Handles the pending events without waiting; true when input was among them.
  virtual bool poll() = 0;
  // Waits for an event, at most `timeout` when one is given, and handles
  // what came; true when input was among it.
  virtual bool wait(std::optional<Seconds> timeout) = 0;
  virtual bool closing() = 0;
  // Builds a frame (the program's panels drawn into draw data) and returns
  // its draw_data_hash.
  virtual std::uint64_t build() = 0;
  // Puts the frame just built on screen.
  virtual void show() = 0;
};

// Runs frames until the host is closing. `wake_pending` is the flag the
// context's waker sets before it wakes the host (one wake-up at a time);
// the loop clears it before each frame, whose picture covers every request
// made until then.
void run_frame_loop(GuiContext& ctx, std::atomic<bool>& wake_pending, FrameHost& host);

}  // namespace selvaro
