// The native window: GLFW with an OpenGL 3 context, drawing Dear ImGui.
#include "app/window.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/frame_loop.hpp"
#include "app/frame_settle.hpp"
#include "app/gui_app.hpp"
#include "app/keyboard_nav.hpp"
#include "ui/fonts.hpp"
#include "ui/gui_context.hpp"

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

constexpr int kWidth = 1150;
constexpr int kHeight = 750;

// Set by every input the window receives, also while frames are polled.
struct InputSeen {
  bool any = false;
};

void note_input(GLFWwindow* w) {
  static_cast<InputSeen*>(glfwGetWindowUserPointer(w))->any = true;
}

// Installed before the toolkit's backend, which calls them after its own.
void watch_input(GLFWwindow* w, InputSeen& seen) {
  glfwSetWindowUserPointer(w, &seen);
  glfwSetCursorPosCallback(w, [](GLFWwindow* win, double, double) { note_input(win); });
  glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int) { note_input(win); });
  glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int, int, int) { note_input(win); });
  glfwSetScrollCallback(w, [](GLFWwindow* win, double, double) { note_input(win); });
  glfwSetKeyCallback(w, [](GLFWwindow* win, int, int, int, int) { note_input(win); });
  glfwSetCharCallback(w, [](GLFWwindow* win, unsigned) { note_input(win); });
  glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int) { note_input(win); });
  glfwSetFramebufferSizeCallback(w, [](GLFWwindow* win, int, int) { note_input(win); });
  // Uncovered or damaged: the picture on screen is gone, show it again.
  glfwSetWindowRefreshCallback(w, [](GLFWwindow* win) { note_input(win); });
}

// The window keeps its usual size unless the primary monitor's work area is
// smaller; then it fills the work area, frame included. Window sizes are in
// screen coordinates, like the work area, so no content scale enters here.
void fit_into_work_area(GLFWwindow* w) {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (!monitor) return;
  int x = 0, y = 0, width = 0, height = 0;
  glfwGetMonitorWorkarea(monitor, &x, &y, &width, &height);
  if (width <= 0 || height <= 0) return;
  int left = 0, top = 0, right = 0, bottom = 0;
  glfwGetWindowFrameSize(w, &left, &top, &right, &bottom);
  const int fit_width = std::min(kWidth, width - left - right);
  const int fit_height = std::min(kHeight, height - top - bottom);
  if (fit_width == kWidth && fit_height == kHeight) return;
  glfwSetWindowSize(w, std::max(fit_width, 1), std::max(fit_height, 1));
  glfwSetWindowPos(w, x + left, y + top);
}

}  // namespace

// Measurement builds (-DSELVARO_FRAME_STATS=ON) print frame figures on exit.
struct FrameStats {
#ifdef SELVARO_FRAME_STATS
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point first{};
  long frames = 0;
  long shown = 0;
  void frame_shown() {
    ++shown;
  }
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
    std::fprintf(stderr, "first frame after %.1f ms, %ld frames (%ld shown) in %.2f s\n",
                 seconds(first) * 1000.0, frames, shown, seconds(std::chrono::steady_clock::now()));
  }
#else
  void frame_shown() {}
  void frame_done() {}
#endif
};

namespace {

// The frame loop's window system: GLFW's events, OpenGL's drawing.
class GlfwFrames final : public FrameHost {
 public:
  GlfwFrames(GLFWwindow* window, InputSeen& input, GuiContext& ctx, GuiApp& app, FrameStats& stats)
      : window_(window), input_(input), ctx_(ctx), app_(app), stats_(stats) {}

  bool poll() override {
    input_.any = false;
    glfwPollEvents();
    return input_.any;
  }
  bool wait(std::optional<Seconds> timeout) override {
    input_.any = false;
    if (timeout) {
      glfwWaitEventsTimeout(timeout->count());
    } else {
      glfwWaitEvents();
    }
    return input_.any;
  }
  bool closing() override { return glfwWindowShouldClose(window_); }
  std::uint64_t build() override {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    app_.update(ctx_);
    ImGui::Render();
    stats_.frame_done();
    return draw_data_hash(*ImGui::GetDrawData());
  }
  void show() override {
    int w = 0, h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(clear_[0], clear_[1], clear_[2], clear_[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window_);
    stats_.frame_shown();
  }

 private:
  GLFWwindow* window_;
  InputSeen& input_;
  GuiContext& ctx_;
  GuiApp& app_;
  FrameStats& stats_;
  const std::array<float, 4> clear_ = GuiApp::clear_color();
};

}  // namespace

std::string run_window(Runtime& runtime) {
  FrameStats stats;
  GlfwSession glfw;
  if (!glfw.ok) return glfw_error();

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_SAMPLES, 0);
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);  // shown once it fits the screen
  std::unique_ptr<GLFWwindow, WindowDeleter> window(
      glfwCreateWindow(kWidth, kHeight, "Selvaro", nullptr, nullptr));
  if (!window) return glfw_error();
  fit_into_work_area(window.get());
  glfwShowWindow(window.get());
  InputSeen input;
  watch_input(window.get(), input);
  glfwMakeContextCurrent(window.get());
  glfwSwapInterval(1);

  ImGuiSession imgui;
  KeyboardNavigation keyboard(ImGui::GetCurrentContext());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing is saved between runs
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  // Made before the fonts, whose emoji include those of the tab labels and
  // of what the tabs draw from data.
  auto app = std::make_unique<GuiApp>();
  ui::load_fonts(io, app->font_texts());
  if (!ImGui_ImplGlfw_InitForOpenGL(window.get(), true)) return "GLFW backend failed to start";
  if (!ImGui_ImplOpenGL3_Init("#version 130")) {
    ImGui_ImplGlfw_Shutdown();
    return "OpenGL 3 renderer failed to start";
  }

  {
    // glfwPostEmptyEvent may be called from any thread. One wake-up at a
    // time: a run reporting thousands of findings a second sends the X
    // server one event per frame, not one per finding.
    auto wake_pending = std::make_shared<std::atomic<bool>>(false);
    auto ctx_handle = std::make_shared<GuiContext>(runtime, [wake_pending] {
      if (!wake_pending->exchange(true)) glfwPostEmptyEvent();
    });
    GuiContext& ctx = *ctx_handle;

    GlfwFrames frames(window.get(), input, ctx, *app, stats);
    run_frame_loop(ctx, *wake_pending, frames);
    app->close();
    app.reset();       // releases the GUI's references to the shared values
    ctx.disconnect();  // tasks still running must not touch the window system any more
  }

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  return {};
}

}  // namespace selvaro
