// Process entry: start the runtime, run the window, shut the runtime down.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/window.hpp"
#include "core/open_file_limit.hpp"
#include "core/runtime.hpp"
#include "core/version.hpp"

int main(int argc, char** argv) {
  // --version answers without a display, for bug reports and package checks;
  // any other argument is ignored, as ever.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--version") {
      std::printf("%.*s\n", static_cast<int>(selvaro::kVersionLine.size()),
                  selvaro::kVersionLine.data());
      return 0;
    }
  }
  // A scan keeps many connection attempts in flight; the descriptors it may
  // use are sized from this limit.
  selvaro::raise_open_file_limit();
  std::string error;
  auto runtime = selvaro::Runtime::create(error);
  if (!runtime) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", error.c_str());
    return 1;
  }
  const std::string window_error = selvaro::run_window(*runtime);
  // Pending tasks are dropped; calls already running on a runtime thread finish.
  runtime->shutdown();
  if (!window_error.empty()) {
    std::fprintf(stderr, "Error: %s\n", window_error.c_str());
    return 1;
  }
  return 0;
}
