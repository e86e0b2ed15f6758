// A GuiApp with a real runtime and GUI context, driven by the GUI harness.
#pragma once

#include <memory>

#include "app/gui_app.hpp"
#include "core/runtime.hpp"
#include "harness/gui_harness.hpp"
#include "support/runtime.hpp"
#include "ui/gui_context.hpp"

namespace selvaro::testing {

struct AppFixture {
  explicit AppFixture(AppEnvironment env = AppEnvironment::from_system()) : app(std::move(env)) {}
  ~AppFixture() { runtime->shutdown(); }

  std::unique_ptr<Runtime> runtime = make_runtime();
  std::shared_ptr<GuiContext> ctx = std::make_shared<GuiContext>(*runtime);
  GuiApp app;
  GuiHarness gui{[this] { app.update(*ctx); }};
};

}  // namespace selvaro::testing
