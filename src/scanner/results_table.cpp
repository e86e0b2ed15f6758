#include "scanner/results_table.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "app/gui_context.hpp"
#include "app/widgets.hpp"
#include "platform/open_url.hpp"
#include "scanner/result_cells.hpp"

namespace selvaro {
namespace {

constexpr std::array<const char*, 7> kHeaders = {"IP",     "MAC-Adresse", "Hostname", "Port/Typ",
                                                 "Status", "Latenz",      "Aktion"};
const ImVec4 kStatusGreen(0.0f, 1.0f, 0.0f, 1.0f);
constexpr float kMinColumnWidth = 90.0f;
constexpr float kMinScrolledSize = 64.0f;

// Every row is as tall as a button row, so that all rows share one height and
// the rows out of view can be skipped by arithmetic alone.
float row_height() {
  return ImGui::GetFrameHeight() + 2.0f * ImGui::GetStyle().CellPadding.y;
}

void text_cell(std::string_view text) {
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ui::label(text);
}

void header_row(float height) {
  ImGui::TableNextRow(ImGuiTableRowFlags_None, height);
  for (const char* header : kHeaders) {
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ui::strong(header);
    // Widens the column to the minimum width without adding height.
    const float width = ImGui::GetItemRectSize().x;
    if (width < kMinColumnWidth) {
      ImGui::SameLine(0.0f, 0.0f);
      ImGui::Dummy(ImVec2(kMinColumnWidth - width, 0.0f));
    }
  }
}

void result_row(const ScanResult& r, int index, float height, GuiContext& ctx) {
  ImGui::TableNextRow(ImGuiTableRowFlags_None, height);
  text_cell(r.ip);
  text_cell(r.mac);
  text_cell(r.hostname);
  text_cell(port_cell_text(r.port));
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ui::colored(kStatusGreen, r.status);
  text_cell(latency_cell_text(r.latency_ms));
  ImGui::TableNextColumn();
  if (const auto url = browser_url(r.ip, r.port)) {
    ImGui::PushID(index);
    if (ImGui::Button("🌐 Browser")) open_url(ctx.runtime().executor(), *url);
    ImGui::PopID();
  } else {
    ImGui::AlignTextToFramePadding();
    ui::label("—");
  }
}

}  // namespace

void draw_results_table(const Shared<std::vector<ScanResult>>& results, GuiContext& ctx,
                        RowClipping clipping) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float row_h = row_height();
  // The grid's width of the previous frame, so that the scroll area can
  // follow it (the grid is laid out inside the area).
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID width_key = ImGui::GetID("scan_results_width");
  const ImVec2 avail = ImGui::GetContentRegionAvail();

  results->with([&](const std::vector<ScanResult>& rows) {
    const int count = static_cast<int>(std::min<std::size_t>(rows.size(), INT_MAX - 1));
    const float content_h = row_h * static_cast<float>(count + 1);
    const bool taller = content_h > avail.y;
    const float grid_w = storage->GetFloat(width_key, avail.x);
    ImVec2 size(grid_w + (taller ? style.ScrollbarSize : 0.0f),
                taller ? std::max(avail.y, kMinScrolledSize) : content_h);
    if (size.x > avail.x) size.x = std::max(avail.x, kMinScrolledSize);

    if (ImGui::BeginChild("scan_results_area", size, false)) {
      // Columns fit their content and keep that width: a grid wider than the
      // area is cut off at its edge instead of being squeezed.
      constexpr ImGuiTableFlags kGrid = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit |
                                        ImGuiTableFlags_NoHostExtendX |
                                        ImGuiTableFlags_NoKeepColumnsVisible;
      if (ImGui::BeginTable("scan_results_grid", static_cast<int>(kHeaders.size()), kGrid)) {
        header_row(row_h);
        if (clipping == RowClipping::VisibleOnly) {
          ImGuiListClipper clipper;
          clipper.Begin(count, row_h);
          while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
              result_row(rows[static_cast<std::size_t>(i)], i, row_h, ctx);
          clipper.End();
        } else {
          for (int i = 0; i < count; ++i)
            result_row(rows[static_cast<std::size_t>(i)], i, row_h, ctx);
        }
        // The width the columns ask for after this frame's content; when it
        // changed, one more frame lets the area catch up.
        const ImGuiTable* table = ImGui::GetCurrentTable();
        ImGui::EndTable();
        if (std::abs(table->ColumnsAutoFitWidth - grid_w) > 0.5f) {
          storage->SetFloat(width_key, table->ColumnsAutoFitWidth);
          ctx.request_animation_frame();
        }
      }
    }
    ImGui::EndChild();
  });
}

}  // namespace selvaro
