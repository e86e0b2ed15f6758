#include "harness/gui_harness.hpp"

#include <cstdarg>

#include "app/frame_settle.hpp"
#include "ui/fonts.hpp"

namespace selvaro::testing {

namespace {
// Key indices used by the harness's io.KeyMap.
constexpr int kKeyA = 'A';
constexpr int kKeyBackspace = 8;
constexpr int kKeyEnter = 13;
constexpr int kKeyTab = 9;
constexpr int kKeySpace = 32;
}  // namespace

GuiHarness::GuiHarness(std::function<void()> draw, ImVec2 display)
    : GuiHarness(std::move(draw), {}, display) {}

GuiHarness::GuiHarness(std::function<void()> draw, std::vector<std::string> emoji_texts,
                       ImVec2 display)
    : draw_(std::move(draw)) {
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  context_->TestEngine = this;
  context_->TestEngineHookItems = true;  // 1.86 never sets it itself
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = display;
  io.DeltaTime = 1.0f / 60.0f;
  io.UserData = static_cast<ui::TextRecorder*>(this);
  io.KeyMap[ImGuiKey_A] = kKeyA;
  io.KeyMap[ImGuiKey_Backspace] = kKeyBackspace;
  io.KeyMap[ImGuiKey_Enter] = kKeyEnter;
  io.KeyMap[ImGuiKey_Tab] = kKeyTab;
  io.KeyMap[ImGuiKey_Space] = kKeySpace;
  keyboard_ = std::make_unique<KeyboardNavigation>(context_);  // as the window has it
  ImGui::StyleColorsDark();
  ui::load_fonts(io, emoji_texts);  // the program's fonts, so that sizes match the window
  io.MousePos = ImVec2(-1.0f, -1.0f);
}

GuiHarness::~GuiHarness() {
  ImGui::SetCurrentContext(context_);
  keyboard_.reset();
  ImGui::DestroyContext(context_);
}

void GuiHarness::frame() {
  ImGui::SetCurrentContext(context_);
  items_.clear();
  texts_.clear();
  ImGui::NewFrame();
  draw_();
  ImGui::Render();
  last_hash_ = draw_data_hash(*ImGui::GetDrawData());
}

int GuiHarness::frames_after_event(const std::function<void()>& first) {
  FrameSettle settle;
  settle.restart();
  if (first) first();
  int drawn = 0;
  do {
    frame();
    ++drawn;
  } while (settle.frame_drawn(last_hash_));
  return drawn;
}

void GuiHarness::frames(int n) {
  for (int i = 0; i < n; ++i) frame();
}

DrawnItem& GuiHarness::item(ImGuiID id) {
  for (auto& it : items_)
    if (it.id == id) return it;
  items_.push_back(DrawnItem{id, {}, {}, 0, false});
  return items_.back();
}

void GuiHarness::on_item_add(const ImRect& bb, ImGuiID id) {
  auto& it = item(id);
  it.rect = bb;
  it.disabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
}

void GuiHarness::on_item_info(ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
  auto& it = item(id);
  it.label = label ? label : "";
  it.flags = flags;
}

void GuiHarness::on_text(ui::TextKind kind, std::string_view text, ImVec4 color, ImVec2 min,
                         ImVec2 max) {
  texts_.push_back(DrawnText{kind, std::string(text), color, ImRect(min, max)});
}

std::vector<DrawnItem> GuiHarness::find_all(std::string_view label) const {
  std::vector<DrawnItem> out;
  for (const auto& it : items_)
    if (it.label == label) out.push_back(it);
  return out;
}

std::optional<DrawnItem> GuiHarness::find(std::string_view label, std::size_t index) const {
  auto all = find_all(label);
  if (index >= all.size()) return std::nullopt;
  return all[index];
}

bool GuiHarness::click(std::string_view label, std::size_t index) {
  const auto target = find(label, index);
  if (!target) return false;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = target->rect.GetCenter();
  frame();  // hover
  io.MouseDown[0] = true;
  frame();  // press
  io.MouseDown[0] = false;
  frame();  // release: the click takes effect here
  return true;
}

bool GuiHarness::double_click(std::string_view label, std::size_t index) {
  const auto target = find(label, index);
  if (!target) return false;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = target->rect.GetCenter();
  frame();  // hover
  for (int i = 0; i < 2; ++i) {
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }
  return true;
}

void GuiHarness::hover(ImVec2 pos) {
  ImGui::GetIO().MousePos = pos;
  frame();
}

void GuiHarness::wheel(ImVec2 pos, float lines) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = pos;
  frame();  // hovered first, as a real mouse would be
  io.MouseWheel = lines;
  frame();
  io.MouseWheel = 0.0f;
}

void GuiHarness::key_frame(int key, bool ctrl) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyCtrl = ctrl;
  io.KeysDown[key] = true;
  frame();
  io.KeysDown[key] = false;
  io.KeyCtrl = false;
  frame();
}

void GuiHarness::press(Key key, bool shift) {
  const int index = key == Key::Tab ? kKeyTab : key == Key::Space ? kKeySpace : kKeyEnter;
  ImGuiIO& io = ImGui::GetIO();
  io.KeyShift = shift;
  io.KeysDown[index] = true;
  frame();
  io.KeysDown[index] = false;
  io.KeyShift = false;
  frame();
}

void GuiHarness::type(std::string_view text) {
  ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
  frame();
}

std::optional<DrawnItem> GuiHarness::focused() const {
  const ImGuiID id = context_->NavId;
  for (const auto& it : items_)
    if (it.id == id && id != 0) return it;
  return std::nullopt;
}

bool GuiHarness::type_into(std::string_view label, std::string_view text) {
  if (!click(label)) return false;
  key_frame(kKeyA, true);  // select all
  key_frame(kKeyBackspace, false);
  ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
  frame();
  return true;
}

std::vector<std::string> GuiHarness::text_strings() const {
  std::vector<std::string> out;
  for (const auto& t : texts_) out.push_back(t.text);
  return out;
}

std::optional<DrawnText> GuiHarness::find_text(std::string_view text) const {
  for (const auto& t : texts_)
    if (t.text == text) return t;
  return std::nullopt;
}

}  // namespace selvaro::testing
