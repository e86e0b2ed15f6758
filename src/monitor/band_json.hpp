// A latency band in the figures file: {"buckets": [...], "recent": [...]},
// each point [at, min, median, max, sent, lost] with times in microseconds
// and `at` in ms since the epoch, written as the step from the point before
// it (the first one whole), which keeps a day of cycles short.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "monitor/latency_band.hpp"

namespace selvaro {

nlohmann::ordered_json band_to_json(const LatencyBand& band);
// What is unusable (not a point, a step back in time, a count out of range)
// is left out; anything but an object is no band.
LatencyBand band_from_json(const nlohmann::ordered_json& j);

}  // namespace selvaro
