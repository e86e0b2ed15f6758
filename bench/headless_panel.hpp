// A headless Dear ImGui context of the program's window size with the
// program's fonts, drawing one panel per frame in a window that fills it (no
// renderer): the frame benchmarks of the tabs.
#pragma once

#include <imgui.h>

#include "ui/fonts.hpp"

namespace selvaro {

class HeadlessPanel {
 public:
  HeadlessPanel() : imgui_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1150.0f, 750.0f);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::StyleColorsDark();
    ui::load_fonts(io);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~HeadlessPanel() { ImGui::DestroyContext(imgui_); }
  HeadlessPanel(const HeadlessPanel&) = delete;
  HeadlessPanel& operator=(const HeadlessPanel&) = delete;

  template <class Draw>
  void frame(Draw&& draw) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::Render();
  }

 private:
  ImGuiContext* imgui_;
};

}  // namespace selvaro
