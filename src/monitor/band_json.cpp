#include "monitor/band_json.hpp"

#include <limits>
#include <nlohmann/json.hpp>

namespace selvaro {
namespace {

using BandJson = nlohmann::ordered_json;

BandJson band_points_json(const std::vector<BandPoint>& points) {
  BandJson out = BandJson::array();
  std::int64_t before = 0;
  for (const BandPoint& p : points) {
    out.push_back(
        BandJson::array({p.at_ms - before, p.min_us, p.median_us, p.max_us, p.sent, p.lost}));
    before = p.at_ms;
  }
  return out;
}

std::vector<BandPoint> band_points_from_json(const BandJson& j, const char* key) {
  std::vector<BandPoint> points;
  const auto list = j.find(key);
  if (list == j.end() || !list->is_array()) return points;
  std::int64_t at = 0;
  for (const BandJson& e : *list) {
    if (!e.is_array() || e.size() != 6 || !e[0].is_number_integer()) continue;
    bool counts = true;
    for (std::size_t i = 1; i < 6; ++i) {
      counts = counts && e[i].is_number_integer() && e[i].get<std::int64_t>() >= 0 &&
               e[i].get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
    }
    const auto step = e[0].get<std::int64_t>();
    // Steps are never negative, and a sum that overflows is no time.
    if (!counts || step < 0 || at > std::numeric_limits<std::int64_t>::max() - step) continue;
    at += step;
    points.push_back({at, e[1].get<std::uint32_t>(), e[2].get<std::uint32_t>(),
                      e[3].get<std::uint32_t>(), e[4].get<std::uint32_t>(),
                      e[5].get<std::uint32_t>()});
  }
  return points;
}

}  // namespace

BandJson band_to_json(const LatencyBand& band) {
  return BandJson{{"buckets", band_points_json(band.buckets())},
                  {"recent", band_points_json(band.recent())}};
}

LatencyBand band_from_json(const BandJson& j) {
  if (!j.is_object()) return {};
  return LatencyBand::from_kept(band_points_from_json(j, "buckets"),
                                band_points_from_json(j, "recent"));
}

}  // namespace selvaro
