// Process entry: start the runtime, run the window, shut the runtime down.
#include <cstdio>
#include <string>

#include "app/window.hpp"
#include "core/runtime.hpp"

int main() {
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
