// A private X server for tests that need a real window.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "support/process.hpp"

namespace selvaro::testing {

class Xvfb {
 public:
  // Starts Xvfb on a free display number; display() is empty when it failed.
  Xvfb();
  const std::string& display() const { return display_; }

 private:
  ChildProcess process_;
  std::string display_;
};

}  // namespace selvaro::testing
