// The latency band of a row's tooltip: the last hour, per pixel column the
// fastest to the slowest answer shaded in the colour of the loss, the median
// as a line, and gaps where nothing answered.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "monitor/latency_band.hpp"

namespace selvaro {

// Green without loss, yellow under 20 %, orange under 50 %, red above.
ImVec4 loss_colour(double loss);

// Draws the band of the hour before `now_ms` as an item of `size` named
// `label` (for the item hooks), clipped to its rectangle.
void draw_latency_band(const char* label, const LatencyBand& band, std::int64_t now_ms,
                       ImVec2 size);

}  // namespace selvaro
