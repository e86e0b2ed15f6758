// What a cycle's echoes to one host found, in a few figures.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace selvaro {

struct EchoSummary {
  // Over the answered echoes; zero when none answered.
  std::chrono::microseconds min{0};
  std::chrono::microseconds median{0};
  std::chrono::microseconds max{0};
  std::uint16_t sent = 0;
  std::uint16_t lost = 0;

  bool answered() const { return lost < sent; }
  // The share of the echoes lost (0 to 1); 0 when none was sent.
  double loss() const { return sent == 0 ? 0.0 : static_cast<double>(lost) / sent; }
  bool operator==(const EchoSummary&) const = default;
};

// The figures of a series, one entry per echo sent (null: lost). The median
// of an even count is the mean of the middle two.
EchoSummary summarize_echoes(std::span<const std::optional<std::chrono::microseconds>> echoes);

}  // namespace selvaro
