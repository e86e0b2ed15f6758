#include "app/keyboard_nav.hpp"

#include <imgui_internal.h>

namespace selvaro {

KeyboardNavigation::KeyboardNavigation(ImGuiContext* context) : context_(context) {
  context_->IO.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_NewFramePost;
  hook.Callback = [](ImGuiContext*, ImGuiContextHook* h) {
    static_cast<KeyboardNavigation*>(h->UserData)->after_new_frame();
  };
  hook.UserData = this;
  new_frame_hook_ = ImGui::AddContextHook(context_, &hook);
  hook.Type = ImGuiContextHookType_EndFramePre;
  hook.Callback = [](ImGuiContext*, ImGuiContextHook* h) {
    static_cast<KeyboardNavigation*>(h->UserData)->before_end_frame();
  };
  end_frame_hook_ = ImGui::AddContextHook(context_, &hook);
}

KeyboardNavigation::~KeyboardNavigation() {
  ImGui::RemoveContextHook(context_, new_frame_hook_);
  ImGui::RemoveContextHook(context_, end_frame_hook_);
}

void KeyboardNavigation::before_end_frame() {
  const ImGuiContext& g = *context_;
  focus_seen_ = g.NavId != 0 && g.NavIdIsAlive;
}

// Runs after the toolkit has read this frame's keys and before any widget.
void KeyboardNavigation::after_new_frame() {
  ImGuiContext& g = *context_;
  // The toolkit's own Tab request visits text fields only and starts over at
  // the first one unless a text field is being edited. Let it visit every
  // item, and go on from the focused one while the focus is shown; without a
  // visible focus the first Tab lands on the first item.
  if (g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) &&
      !(g.NavMoveFlags & ImGuiNavMoveFlags_FocusApi)) {
    g.NavMoveFlags |= ImGuiNavMoveFlags_FocusApi;
    if (g.NavTabbingDir == 0 && focus_seen_ && !g.NavDisableHighlight) g.NavTabbingDir = +1;
  }
  // Enter, like Space, activates the focused button; a text field being
  // edited keeps Enter for itself.
  const bool enter = ImGui::IsKeyPressed(g.IO.KeyMap[ImGuiKey_Enter], false);
  if (enter && g.ActiveId == 0 && g.NavId != 0 && g.NavActivateId == 0 && !g.NavDisableHighlight &&
      g.NavWindow && !(g.NavWindow->Flags & ImGuiWindowFlags_NoNavInputs)) {
    g.NavActivateId = g.NavActivateDownId = g.NavActivatePressedId = g.NavId;
    g.NavActivateFlags = ImGuiActivateFlags_None;
  }
}

}  // namespace selvaro
