// The native window: GLFW with an OpenGL 3 context, drawing Dear ImGui.
#include "app/window.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/fonts.hpp"
#include "app/gui_app.hpp"
#include "app/gui_context.hpp"

namespace selvaro {
namespace {

std::string glfw_error() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description ? description : "unknown window system error";
}

struct GlfwSession {
  bool ok = glfwInit() == GLFW_TRUE;
  ~GlfwSession() {
    if (ok) glfwTerminate();
  }
};

struct WindowDeleter {
  void operator()(GLFWwindow* w) const { glfwDestroyWindow(w); }
};

struct ImGuiSession {
  ImGuiSession() { ImGui::CreateContext(); }
  ~ImGuiSession() { ImGui::DestroyContext(); }
};

// Frames drawn after the last event, so that hover and click states settle.
constexpr int kSettleFrames = 2;

}  // namespace

// Measurement builds (-DSELVARO_FRAME_STATS=ON) print frame figures on exit.
struct FrameStats {
#ifdef SELVARO_FRAME_STATS
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point first{};
  long frames = 0;
  void frame_done() {
    if (frames++ == 0) first = std::chrono::steady_clock::now();
    if (const char* every = std::getenv("SELVARO_FRAME_LOG"); every)
      std::fprintf(stderr, "frames %ld at %.3f s\n", frames,
                   seconds(std::chrono::steady_clock::now()));
  }
  double seconds(std::chrono::steady_clock::time_point t) const {
    return std::chrono::duration<double>(t - start).count();
  }
  ~FrameStats() {
    std::fprintf(stderr, "first frame after %.1f ms, %ld frames in %.2f s\n",
                 seconds(first) * 1000.0, frames, seconds(std::chrono::steady_clock::now()));
  }
#else
  void frame_done() {}
#endif
};

std::string run_window(Runtime& runtime) {
  FrameStats stats;
  GlfwSession glfw;
  if (!glfw.ok) return glfw_error();

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_SAMPLES, 0);
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
  std::unique_ptr<GLFWwindow, WindowDeleter> window(
      glfwCreateWindow(1150, 750, "Selvaro", nullptr, nullptr));
  if (!window) return glfw_error();
  glfwMakeContextCurrent(window.get());
  glfwSwapInterval(1);

  ImGuiSession imgui;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing is saved between runs
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  ui::load_fonts(io);
  if (!ImGui_ImplGlfw_InitForOpenGL(window.get(), true)) return "GLFW backend failed to start";
  if (!ImGui_ImplOpenGL3_Init("#version 130")) {
    ImGui_ImplGlfw_Shutdown();
    return "OpenGL 3 renderer failed to start";
  }

  {
    // glfwPostEmptyEvent may be called from any thread.
    auto ctx_handle = std::make_shared<GuiContext>(runtime, [] { glfwPostEmptyEvent(); });
    GuiContext& ctx = *ctx_handle;
    auto app = std::make_unique<GuiApp>();
    const auto clear = GuiApp::clear_color();

    int settle = kSettleFrames;
    while (!glfwWindowShouldClose(window.get())) {
      const bool animating = ctx.take_animation_request();
      const auto frame_due = ctx.take_frame_request();
      if (settle > 0 || animating) {
        glfwPollEvents();
        if (settle > 0) --settle;
      } else if (frame_due) {
        glfwWaitEventsTimeout(std::chrono::duration<double>(*frame_due).count());
        settle = kSettleFrames;
      } else {
        glfwWaitEvents();  // idle: no frames until input or a repaint request
        settle = kSettleFrames;
      }
      if (glfwWindowShouldClose(window.get())) break;

      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
      ImGui::NewFrame();
      app->update(ctx);
      ImGui::Render();
      int w = 0, h = 0;
      glfwGetFramebufferSize(window.get(), &w, &h);
      glViewport(0, 0, w, h);
      glClearColor(clear[0], clear[1], clear[2], clear[3]);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      glfwSwapBuffers(window.get());
      stats.frame_done();
    }
    app.reset();       // releases the GUI's references to the shared values
    ctx.disconnect();  // tasks still running must not touch the window system any more
  }

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  return {};
}

}  // namespace selvaro
