// Headless GUI harness: runs frames of Dear ImGui without a window, records
// the items and texts drawn, and plays mouse and keyboard input.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/keyboard_nav.hpp"
#include "ui/widgets.hpp"

namespace selvaro::testing {

struct DrawnItem {
  ImGuiID id = 0;
  std::string label;  // as given to the widget, "##" suffix included
  ImRect rect;
  ImGuiItemStatusFlags flags = 0;
  bool disabled = false;  // drawn between BeginDisabled and EndDisabled
};

struct DrawnText {
  ui::TextKind kind;
  std::string text;
  ImVec4 color;
  ImRect rect;
};

class GuiHarness : public ui::TextRecorder {
 public:
  // `draw` is called once per frame between NewFrame and Render.
  explicit GuiHarness(std::function<void()> draw, ImVec2 display = {1150.0f, 750.0f});
  // `emoji_texts`: texts beside the panels' own whose emoji need glyphs, as
  // the window loads them for its tab labels.
  GuiHarness(std::function<void()> draw, std::vector<std::string> emoji_texts,
             ImVec2 display = {1150.0f, 750.0f});
  ~GuiHarness() override;
  GuiHarness(const GuiHarness&) = delete;
  GuiHarness& operator=(const GuiHarness&) = delete;

  // Runs one frame; items and texts then describe that frame.
  void frame();
  void frames(int n);
  // The draw data hash of the last frame.
  std::uint64_t last_hash() const { return last_hash_; }
  // Runs the frames the window draws after an event, the event's own frame
  // first (`first` sets up its input); the number of frames drawn.
  int frames_after_event(const std::function<void()>& first = {});

  // Items whose label equals `label` exactly, in drawing order.
  std::vector<DrawnItem> find_all(std::string_view label) const;
  std::optional<DrawnItem> find(std::string_view label, std::size_t index = 0) const;
  bool has_item(std::string_view label) const { return find(label).has_value(); }

  // Clicks the index-th item labelled `label`: hover, press and release in
  // three frames; the click takes effect in the third. False if not found.
  bool click(std::string_view label, std::size_t index = 0);
  // Two clicks in quick succession on the item.
  bool double_click(std::string_view label, std::size_t index = 0);
  // Moves the mouse over a point and runs one frame.
  void hover(ImVec2 pos);
  // Turns the mouse wheel over a point by `lines` (negative: down) in one frame.
  void wheel(ImVec2 pos, float lines);
  // Clicks into a text field, selects its text and types `text` over it.
  bool type_into(std::string_view label, std::string_view text);
  // Presses and releases a key (one frame each), as the window would.
  enum class Key { Tab, Space, Enter };
  void press(Key key, bool shift = false);
  // Types text into the text field being edited, in one frame.
  void type(std::string_view text);
  // The item that has the keyboard focus, if it was drawn.
  std::optional<DrawnItem> focused() const;

  const std::vector<DrawnText>& texts() const { return texts_; }
  const std::vector<DrawnItem>& items() const { return items_; }
  std::vector<std::string> text_strings() const;
  std::optional<DrawnText> find_text(std::string_view text) const;
  bool has_text(std::string_view text) const { return find_text(text).has_value(); }

  // Recorder interface (called by the drawing helpers).
  void on_text(ui::TextKind kind, std::string_view text, ImVec4 color, ImVec2 min,
               ImVec2 max) override;
  // Item hooks (called by Dear ImGui).
  void on_item_add(const ImRect& bb, ImGuiID id);
  void on_item_info(ImGuiID id, const char* label, ImGuiItemStatusFlags flags);

 private:
  DrawnItem& item(ImGuiID id);
  void key_frame(int key, bool ctrl);

  std::function<void()> draw_;
  ImGuiContext* context_ = nullptr;
  std::unique_ptr<KeyboardNavigation> keyboard_;
  std::uint64_t last_hash_ = 0;
  std::vector<DrawnItem> items_;
  std::vector<DrawnText> texts_;
};

}  // namespace selvaro::testing
