// Dear ImGui's item hooks for the tests. Linked as an object into every test
// executable, so that the library's references always find them whatever
// order the linker reads the static libraries in.
#include "harness/gui_harness.hpp"

namespace {
selvaro::testing::GuiHarness* harness_of(ImGuiContext* ctx) {
  return static_cast<selvaro::testing::GuiHarness*>(ctx->TestEngine);
}
}  // namespace

// Dear ImGui's item hooks, routed to the harness that owns the context.
void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, const ImRect& bb, ImGuiID id) {
  if (auto* h = harness_of(ctx)) h->on_item_add(bb, id);
}
void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label,
                                  ImGuiItemStatusFlags flags) {
  if (auto* h = harness_of(ctx)) h->on_item_info(id, label, flags);
}
void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}
const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) {
  return nullptr;
}
