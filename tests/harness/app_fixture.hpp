// A GuiApp with a real runtime and GUI context, driven by the GUI harness.
#pragma once

#include <memory>

#include "app/gui_app.hpp"
#include "core/runtime.hpp"
#include "devices/devices_state.hpp"
#include "downloader/downloader_state.hpp"
#include "harness/gui_harness.hpp"
#include "monitor/monitor_state.hpp"
#include "scanner/scanner_state.hpp"
#include "support/runtime.hpp"
#include "system/system_state.hpp"
#include "ui/gui_context.hpp"

namespace selvaro::testing {

struct AppFixture {
  explicit AppFixture(AppEnvironment env = AppEnvironment::from_system()) : app(std::move(env)) {}
  ~AppFixture() { runtime->shutdown(); }

  // The features' states, as their tabs keep them.
  ScannerState& scanner() const { return app.state<ScannerState>(); }
  MonitorState& monitor() const { return app.state<MonitorState>(); }
  SystemState& system() const { return app.state<SystemState>(); }
  DownloaderState& downloader() const { return app.state<DownloaderState>(); }
  DevicesState& devices() const { return app.state<DevicesState>(); }

  std::unique_ptr<Runtime> runtime = make_runtime();
  std::shared_ptr<GuiContext> ctx = std::make_shared<GuiContext>(*runtime);
  GuiApp app;
  GuiHarness gui{[this] { app.update(*ctx); }, app.font_texts()};
};

}  // namespace selvaro::testing
