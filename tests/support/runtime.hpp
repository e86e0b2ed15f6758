// A real runtime for tests, and the runtime, task context and state an
// engine's task runs with (no window, no ImGui).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/runtime.hpp"
#include "core/task_context.hpp"

namespace selvaro::testing {

inline std::unique_ptr<Runtime> make_runtime() {
  std::string error;
  auto rt = Runtime::create(error);
  if (!rt) throw std::runtime_error("runtime: " + error);
  return rt;
}

// `app` is the feature's state, as the application holds it.
template <class State>
struct TaskFixture {
  template <class... Args>
  explicit TaskFixture(Args&&... args) : app(std::forward<Args>(args)...) {}
  ~TaskFixture() { runtime->shutdown(); }
  TaskFixture(const TaskFixture&) = delete;
  TaskFixture& operator=(const TaskFixture&) = delete;

  std::unique_ptr<Runtime> runtime = make_runtime();
  std::shared_ptr<TaskContext> ctx = std::make_shared<TaskContext>(*runtime);
  State app;
};

}  // namespace selvaro::testing
