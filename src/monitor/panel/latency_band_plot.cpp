#include "monitor/panel/latency_band_plot.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace selvaro {
namespace {

// What the cycles falling into one pixel column found.
struct BandColumn {
  std::uint32_t min_us = 0;
  std::uint32_t max_us = 0;
  double median_sum = 0.0;
  std::uint32_t answered = 0;  // cycles with an answer
  std::uint64_t sent = 0;
  std::uint64_t lost = 0;
  std::int64_t last_ms = 0;  // the newest cycle's time
};

// The columns of the band: one per 30 s of the hour. More would show what
// a tooltip's few hundred pixels cannot, at a cost every frame it is open.
constexpr std::size_t kMaxBandColumns = 120;
// A column without a cycle of its own shows the one before it when that is
// at most this old: cycles further apart than a pixel leave no gap.
constexpr std::int64_t kBandCarryMs = 60'000;

// The shades of the four loss levels, translucent over the plot's ground.
std::array<ImU32, 4> band_shades() {
  std::array<ImU32, 4> shades{};
  for (const double loss : {0.0, 0.1, 0.3, 1.0}) {
    ImVec4 colour = loss_colour(loss);
    colour.w = 0.55f;
    shades[static_cast<std::size_t>(loss_level(loss))] = ImGui::ColorConvertFloat4ToU32(colour);
  }
  return shades;
}

}  // namespace

ImVec4 loss_colour(double loss) {
  switch (loss_level(loss)) {
    case LossLevel::None:
      return {0.20f, 0.80f, 0.25f, 1.0f};
    case LossLevel::Low:
      return {0.95f, 0.85f, 0.10f, 1.0f};
    case LossLevel::Medium:
      return {1.00f, 0.55f, 0.05f, 1.0f};
    case LossLevel::High:
      break;
  }
  return {0.95f, 0.15f, 0.15f, 1.0f};
}

void draw_latency_band(const char* label, const LatencyBand& band, std::int64_t now_ms,
                       ImVec2 size) {
  if (ImGui::GetCurrentWindowRead()->SkipItems) return;
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::Dummy(size);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiID id = ImGui::GetID(label);
  IMGUI_TEST_ENGINE_ITEM_ADD(g.LastItemData.Rect, id);
  IMGUI_TEST_ENGINE_ITEM_INFO(id, label, g.LastItemData.StatusFlags);
  const ImVec2 max(min.x + size.x, min.y + size.y);

  const std::size_t columns =
      std::clamp<std::size_t>(static_cast<std::size_t>(size.x), 1, kMaxBandColumns);
  std::array<BandColumn, kMaxBandColumns> column{};
  const std::int64_t start = now_ms - LatencyBand::kRecentMs;
  std::uint32_t top_us = 0;
  const auto& recent = band.recent();
  const auto first =
      std::upper_bound(recent.begin(), recent.end(), start,
                       [](std::int64_t t, const BandPoint& p) { return t < p.at_ms; });
  const double per_ms = static_cast<double>(columns) / static_cast<double>(LatencyBand::kRecentMs);
  for (auto it = first; it != recent.end(); ++it) {
    const BandPoint& p = *it;
    if (p.at_ms > now_ms) break;
    const auto i = std::min(
        columns - 1, static_cast<std::size_t>(static_cast<double>(p.at_ms - start) * per_ms));
    BandColumn& c = column[i];
    c.sent += p.sent;
    c.lost += p.lost;
    c.last_ms = p.at_ms;
    if (!p.answered()) continue;
    c.min_us = c.answered == 0 ? p.min_us : std::min(c.min_us, p.min_us);
    c.max_us = std::max(c.max_us, p.max_us);
    c.median_sum += p.median_us;
    ++c.answered;
    top_us = std::max(top_us, p.max_us);
  }
  // A fixed floor for the scale, so that a band of equal answers is no
  // division by zero and a quiet line sits low.
  const float top = std::max(static_cast<float>(top_us) * 1.1f, 10.0f);

  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PushClipRect(min, max, true);
  draw->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_FrameBg));
  const float step = size.x / static_cast<float>(columns);
  const auto y_of = [&](double micros) {
    return max.y - static_cast<float>(micros) / top * size.y;
  };
  const ImU32 median_colour = ImGui::GetColorU32(ImGuiCol_PlotLines);
  const std::array<ImU32, 4> shades = band_shades();
  // The median line in pieces between the gaps, each drawn at once.
  std::array<ImVec2, kMaxBandColumns> line{};
  int line_points = 0;
  const auto end_line = [&] {
    if (line_points > 1) draw->AddPolyline(line.data(), line_points, median_colour, 0, 1.0f);
    line_points = 0;
  };
  const BandColumn* shown = nullptr;  // the column drawn last, carried over short gaps
  for (std::size_t i = 0; i < columns; ++i) {
    const BandColumn& own = column[i];
    const std::int64_t column_end = start + static_cast<std::int64_t>(i + 1) *
                                                LatencyBand::kRecentMs /
                                                static_cast<std::int64_t>(columns);
    if (own.sent > 0) {
      shown = &own;
    } else if (shown && column_end - shown->last_ms > kBandCarryMs) {
      shown = nullptr;
    }
    if (!shown || shown->answered == 0) {
      // Nothing answered: a gap, and the median line breaks there.
      end_line();
      continue;
    }
    const float x0 = min.x + step * static_cast<float>(i);
    const float x1 = x0 + step;
    const double loss = static_cast<double>(shown->lost) /
                        static_cast<double>(std::max<std::uint64_t>(shown->sent, 1));
    const float low = y_of(shown->min_us);
    const float high = std::min(y_of(shown->max_us), low - 1.0f);
    draw->AddRectFilled(ImVec2(x0, high), ImVec2(x1, low),
                        shades[static_cast<std::size_t>(loss_level(loss))]);
    line[static_cast<std::size_t>(line_points++)] =
        ImVec2(x0 + step / 2.0f, y_of(shown->median_sum / shown->answered));
  }
  end_line();
  draw->PopClipRect();
}

}  // namespace selvaro
