#include "scanner/results_table.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>

#include "platform/open_url.hpp"
#include "scanner/result_cells.hpp"
#include "scanner/service_names.hpp"
#include "ui/gui_context.hpp"
#include "ui/widgets.hpp"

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

// The column each header sorts by; "Aktion" sorts nothing.
constexpr std::array<std::optional<SortColumn>, 7> kSortColumns = {
    SortColumn::Ip,     SortColumn::Mac,     SortColumn::Hostname, SortColumn::Port,
    SortColumn::Status, SortColumn::Latency, std::nullopt};

// A small triangle after the header text of the sorted column, drawn
// without taking layout space (clipped to the column).
void sort_arrow(bool descending) {
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const float size = ImGui::GetFontSize();
  const ImVec2 pos(max.x + ImGui::GetStyle().ItemInnerSpacing.x,
                   min.y + (max.y - min.y - size) / 2);
  ImGui::RenderArrow(ImGui::GetWindowDrawList(), pos, ImGui::GetColorU32(ImGuiCol_Text),
                     descending ? ImGuiDir_Down : ImGuiDir_Up, 0.7f);
}

// The header row; the column whose header was clicked in this frame, if any.
std::optional<SortColumn> header_row(float height, SortOrder order) {
  std::optional<SortColumn> clicked;
  ImGui::TableNextRow(ImGuiTableRowFlags_None, height);
  for (std::size_t i = 0; i < kHeaders.size(); ++i) {
    ImGui::TableNextColumn();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::AlignTextToFramePadding();
    ui::strong(kHeaders[i]);
    if (kSortColumns[i] && order.column == kSortColumns[i]) sort_arrow(order.descending);
    // Widens the column to the minimum width without adding height.
    const float width = ImGui::GetItemRectSize().x;
    if (width < kMinColumnWidth) {
      ImGui::SameLine(0.0f, 0.0f);
      ImGui::Dummy(ImVec2(kMinColumnWidth - width, 0.0f));
    }
    if (!kSortColumns[i]) continue;
    // The header's area as an invisible button laid over the text: it takes
    // clicks and adds no width of its own.
    const ImVec2 end(std::max(ImGui::GetItemRectMax().x, start.x + 1.0f),
                     start.y + ImGui::GetFrameHeight());
    ImGui::SetCursorScreenPos(start);
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::InvisibleButton("##sort", ImVec2(end.x - start.x, end.y - start.y)))
      clicked = kSortColumns[i];
    // Dear ImGui names no invisible button to the item hooks; do it here.
    {
      ImGuiContext& g = *GImGui;
      IMGUI_TEST_ENGINE_ITEM_INFO(g.LastItemData.ID, "##sort", g.LastItemData.StatusFlags);
    }
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::PopID();
  }
  return clicked;
}

void port_tooltip(std::uint16_t port) {
  // An echo finding has no port to name.
  if (port == 0 || !ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  ui::label(port_service_text(port));
  ImGui::EndTooltip();
}

// The maker of the hardware address, once the registry is loaded.
void mac_tooltip(std::string_view mac, const MacVendorSource* vendors) {
  if (!vendors || !ImGui::IsItemHovered()) return;
  const std::string maker = maker_text(vendors->ready().get(), mac);
  if (maker.empty()) return;
  ImGui::BeginTooltip();
  ui::label(maker);
  ImGui::EndTooltip();
}

void result_row(const ScanResult& r, int index, float height, GuiContext& ctx,
                const MacVendorSource* vendors) {
  ImGui::TableNextRow(ImGuiTableRowFlags_None, height);
  text_cell(r.ip);
  text_cell(r.mac);
  mac_tooltip(r.mac, vendors);
  text_cell(r.hostname);
  text_cell(port_cell_text(r.port, r.status));
  port_tooltip(r.port);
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

void draw_results_table(const Shared<std::vector<ScanResult>>& results, ResultOrder& order,
                        std::uint64_t generation, GuiContext& ctx, RowClipping clipping,
                        MacVendorSource* vendors) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float row_h = row_height();
  // The grid's width of the previous frame, so that the scroll area can
  // follow it (the grid is laid out inside the area).
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID width_key = ImGui::GetID("scan_results_width");
  const ImVec2 avail = ImGui::GetContentRegionAvail();

  results->with([&](const std::vector<ScanResult>& rows) {
    const int count = static_cast<int>(std::min<std::size_t>(rows.size(), INT_MAX - 1));
    // Read off this thread, once: ready by the time a row is looked at.
    if (vendors && count > 0) vendors->start(ctx);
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
        if (const auto clicked = header_row(row_h, order.order())) {
          order.set_order(next_sort_order(order.order(), *clicked));
          ctx.request_animation_frame();  // the header's arrow follows in the next frame
        }
        // Display position to list position; the rows as they are while
        // the order is arrival order.
        const auto sorted = order.view(rows, generation);
        const auto draw_row = [&](int i) {
          const std::size_t at =
              sorted.empty() ? static_cast<std::size_t>(i) : sorted[static_cast<std::size_t>(i)];
          result_row(rows[at], static_cast<int>(at), row_h, ctx, vendors);
        };
        if (clipping == RowClipping::VisibleOnly) {
          ImGuiListClipper clipper;
          clipper.Begin(count, row_h);
          while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) draw_row(i);
          clipper.End();
        } else {
          for (int i = 0; i < count; ++i) draw_row(i);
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
