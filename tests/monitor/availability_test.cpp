// The figures' texts: an availability is rounded down and a loss up, so that
// "100,0 %" means no check failed and "0,0 %" that none was lost.
#include "monitor/availability.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace selvaro {
namespace {

TEST(MonitorFigureTexts, AvailabilityRoundsDownAndLossRoundsUp) {
  struct Case {
    std::uint64_t part;
    std::uint64_t all;
    const char* availability;
    const char* loss;
  };
  const Case cases[] = {
      {9996, 10'000, "99,9 %", "100,0 %"},
      {99'999'999, 100'000'000, "99,9 %", "100,0 %"},
      {1, 10'000, "0,0 %", "0,1 %"},
      {1, 100'000'000, "0,0 %", "0,1 %"},
      {1, 3, "33,3 %", "33,4 %"},
      {2, 3, "66,6 %", "66,7 %"},
      // Exact tenths stay as they are, though 0.7 has no exact double.
      {7, 10, "70,0 %", "70,0 %"},
      {1, 1000, "0,1 %", "0,1 %"},
      {999, 1000, "99,9 %", "99,9 %"},
      {0, 5, "0,0 %", "0,0 %"},
      {5, 5, "100,0 %", "100,0 %"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.part) + "/" + std::to_string(c.all));
    const double share = static_cast<double>(c.part) / static_cast<double>(c.all);
    EXPECT_EQ(availability_text(share), c.availability);
    EXPECT_EQ(loss_text(share), c.loss);
  }
  EXPECT_EQ(availability_text(std::nullopt), "—");
  EXPECT_EQ(loss_text(std::nullopt), "—");
}

}  // namespace
}  // namespace selvaro
