// A private X server for tests that need a real window.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "support/process.hpp"

namespace selvaro::testing {

class Xvfb {
 public:
  // Starts Xvfb on a free display number with one screen of `screen`
  // (width x height x depth); display() is empty when it failed.
  explicit Xvfb(const std::string& screen = "1280x1024x24");
  const std::string& display() const { return display_; }

 private:
  ChildProcess process_;
  std::string display_;
};

}  // namespace selvaro::testing
