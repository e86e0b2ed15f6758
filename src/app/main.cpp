// Process entry: start the runtime, run the window, shut the runtime down.
#include <cstdio>
#include <string>

#include "app/window.hpp"
#include "core/open_file_limit.hpp"
#include "core/runtime.hpp"

int main() {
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
