// Keyboard navigation over every widget of the window.
#pragma once

#include <imgui.h>

namespace selvaro {

// Turns the toolkit's keyboard navigation on for `context` and widens it:
// Tab and Shift+Tab step through buttons, checkboxes and selectable labels as
// well as text fields, and Enter activates the focused button as Space does.
// Lives as long as the context is used; removes its hooks when it goes.
class KeyboardNavigation {
 public:
  explicit KeyboardNavigation(ImGuiContext* context);
  ~KeyboardNavigation();
  KeyboardNavigation(const KeyboardNavigation&) = delete;
  KeyboardNavigation& operator=(const KeyboardNavigation&) = delete;

 private:
  void after_new_frame();
  void before_end_frame();

  ImGuiContext* context_;
  ImGuiID new_frame_hook_ = 0;
  ImGuiID end_frame_hook_ = 0;
  bool focus_seen_ = false;  // the focused item was drawn in the last frame
};

}  // namespace selvaro
