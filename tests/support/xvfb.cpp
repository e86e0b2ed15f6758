#include "support/xvfb.hpp"

namespace selvaro::testing {

Xvfb::Xvfb(const std::string& screen) {
  // -displayfd picks a free display number and prints it when the server is ready.
  process_ = ChildProcess::start(
      {"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, {},
      true);
  if (!process_.started()) return;
  if (auto line = process_.read_line(std::chrono::seconds(10)); line && !line->empty()) {
    display_ = ":" + *line;
  }
}

}  // namespace selvaro::testing
