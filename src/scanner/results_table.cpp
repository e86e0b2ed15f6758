#include "scanner/results_table.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/open_url.hpp"
#include "scanner/device_kinds.hpp"
#include "scanner/finding_texts.hpp"
#include "scanner/result_cells.hpp"
#include "scanner/service_cells.hpp"
#include "ui/gui_context.hpp"
#include "ui/widgets.hpp"

namespace selvaro {
namespace {

constexpr std::array<const char*, 9> kHeaders = {
    "IP", "MAC-Adresse", "Hostname", "Gerät", "Port/Typ", "Dienst", "Status", "Latenz", "Aktion"};
const ImVec4 kStatusGreen(0.0f, 1.0f, 0.0f, 1.0f);
const ImVec4 kNewBlue(0.35f, 0.8f, 1.0f, 1.0f);
const ImVec4 kChangedOrange(1.0f, 0.65f, 0.0f, 1.0f);
const ImVec4 kExpiredRed(1.0f, 0.35f, 0.35f, 1.0f);
// The window's backend reports keys by GLFW's numbers: F10 and the menu key.
constexpr int kKeyF10 = 299;
constexpr int kKeyMenu = 348;
constexpr const char* kRowMenu = "row_menu";
constexpr float kMinColumnWidth = 90.0f;
constexpr float kMinScrolledSize = 64.0f;
constexpr std::size_t kDeviceCellChars = 40;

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
constexpr std::array<std::optional<SortColumn>, 9> kSortColumns = {
    SortColumn::Ip,     SortColumn::Mac,     SortColumn::Hostname,
    SortColumn::Device, SortColumn::Port,    SortColumn::Service,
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

bool key_down(int key) {
  const ImGuiIO& io = ImGui::GetIO();
  return key >= 0 && key < IM_ARRAYSIZE(io.KeysDown) && ImGui::IsKeyPressed(key, false);
}

// The whole row as one item under the cells (they stay clickable): it takes
// the right click and the keyboard focus for the row's menu.
// The next cell places its own cursor: nothing is restored here (that would
// make the row taller than the rows' shared height).
// What a click in a row asked for: carried out once the frame has let go of
// the findings' lock, so that no process starts and no watch list is written
// while the run waits to append.
struct RowClicks {
  std::optional<std::string> open_url;
  std::optional<WatchEntry> watch;
};

void row_menu(const ScanResult& r, ImVec2 cell_start, const WatchListLink& watch,
              RowClicks& clicks) {
  ImGui::SetCursorScreenPos(cell_start);
  ImGui::Selectable("##row", false,
                    ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                    ImVec2(0.0f, ImGui::GetFrameHeight()));
  if (ImGui::IsItemFocused() &&
      (key_down(kKeyMenu) || (ImGui::GetIO().KeyShift && key_down(kKeyF10)))) {
    ImGui::OpenPopup(kRowMenu);
    ImGui::SetNextWindowPos(ImVec2(cell_start.x, cell_start.y + ImGui::GetFrameHeight()));
  }
  if (ImGui::BeginPopupContextItem(kRowMenu)) {
    const bool watched = watch.watched && watch.watched(r.ip);
    if (ImGui::MenuItem("Zur Überwachung hinzufügen", watched ? "wird bereits überwacht" : nullptr,
                        false, !watched) &&
        watch.add) {
      clicks.watch = watch_entry_of(r);
    }
    ImGui::EndPopup();
  }
}

// The hardware address, in the warning colour when it changed since the last
// run, with the count of the device's IPv6 addresses when the run found
// some; hovering it names its maker (once the registry is loaded), the
// address it had before and the IPv6 addresses.
void mac_cell(const ScanResult& r, const FindingMark& mark, const MacVendorSource* vendors) {
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  std::string text(mac_text(r));
  const auto v6_count = static_cast<std::size_t>(std::count(r.ipv6.begin(), r.ipv6.end(), ' ')) +
                        (r.ipv6.empty() ? 0 : 1);
  if (v6_count > 0) text += " (+" + std::to_string(v6_count) + " IPv6)";
  if (mark.mac_changed) {
    ui::colored(kChangedOrange, text);
  } else {
    ui::label(text);
  }
  if (!ImGui::IsItemHovered()) return;
  const std::string maker =
      vendors ? maker_text(vendors->ready().get(), mac_text(r)) : std::string();
  if (maker.empty() && !mark.mac_changed && r.ipv6.empty()) return;
  ImGui::BeginTooltip();
  if (!maker.empty()) ui::label(maker);
  if (mark.mac_changed)
    ui::label("Hardware-Adresse geändert, beim letzten Scan: " + mark.previous_mac);
  if (!r.ipv6.empty()) ui::label("IPv6: " + r.ipv6);
  ImGui::EndTooltip();
}

// Lines under the hovered item, when there are any.
void lines_tooltip(const std::vector<std::string>& lines) {
  if (lines.empty() || !ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  for (const std::string& line : lines) ui::label(line);
  ImGui::EndTooltip();
}

// The best name; hovering it shows every name the host has, with its source.
void name_cell(const ScanResult& r, const OwnNames* own_names) {
  const std::string own = own_names ? (*own_names)(r.mac.value_or(""), r.ip) : std::string();
  if (own.empty()) {
    text_cell(host_name_text(r));
    if (ImGui::IsItemHovered()) lines_tooltip(name_lines(r));
    return;
  }
  text_cell(own);
  if (!ImGui::IsItemHovered()) return;
  std::vector<std::string> lines = name_lines(r);
  lines.insert(lines.begin(), "Eigener Name: " + own);
  lines_tooltip(lines);
}

// The kind's icon, maker and model; hovering them names the kind and the
// device's UPnP type. Nothing is drawn in the cell of a device nobody knows.
void device_cell(const ScanResult& r, const MacVendors* vendors) {
  const std::string text = device_cell_text(r, vendors);
  if (text.empty()) {
    ImGui::TableNextColumn();
    return;
  }
  const std::string shown = shortened(text, kDeviceCellChars);
  text_cell(shown);
  if (!ImGui::IsItemHovered()) return;
  std::vector<std::string> lines;
  if (shown != text) lines.push_back(text);
  if (const DeviceKindRow* kind = device_kind(r.device.kind)) lines.emplace_back(kind->label);
  if (!r.device.device_type.empty()) lines.push_back("UPnP-Typ: " + r.device.device_type);
  lines_tooltip(lines);
}

// What answers on the port, in the warning colours while its certificate
// nears its end or has passed it; hovering it shows what the service said.
void service_cell(const ScanResult& r) {
  const std::string text = service_cell_text(r);
  ImGui::TableNextColumn();
  if (text.empty()) return;
  ImGui::AlignTextToFramePadding();
  switch (certificate_warning(r)) {
    case CertificateWarning::Soon:
      ui::colored(kChangedOrange, text);
      break;
    case CertificateWarning::Expired:
      ui::colored(kExpiredRed, text);
      break;
    case CertificateWarning::None:
      ui::label(text);
      break;
  }
  if (ImGui::IsItemHovered()) lines_tooltip(service_lines(*r.service));
}

// The step's own facts of a finding, one line each, when it has any.
void attributes_tooltip(const std::vector<FindingAttribute>& attributes) {
  if (attributes.empty() || !ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  for (const FindingAttribute& a : attributes) {
    std::string line = a.key;
    line += ": ";
    line += a.value;
    ui::label(line);
  }
  ImGui::EndTooltip();
}

void result_row(const ScanResult& r, int index, float height, const RowExtras& extras,
                const MacVendors* makers, RowClicks& clicks) {
  ImGui::TableNextRow(ImGuiTableRowFlags_None, height);
  ImGui::PushID(index);
  const FindingMark mark = extras.previous ? mark_finding(*extras.previous, r) : FindingMark{};
  ImGui::TableNextColumn();
  const ImVec2 row_start = ImGui::GetCursorScreenPos();
  ImGui::AlignTextToFramePadding();
  ui::label(r.ip);
  if (extras.watch) row_menu(r, row_start, *extras.watch, clicks);
  mac_cell(r, mark, extras.vendors);
  name_cell(r, extras.own_names);
  device_cell(r, makers);
  text_cell(port_cell_text(r.port, r.kind));
  // Built only under the mouse: the service database is read for it.
  if (ImGui::IsItemHovered()) lines_tooltip(port_tooltip_lines(r));
  service_cell(r);
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ui::colored(kStatusGreen, finding_text(r.kind));
  attributes_tooltip(r.attributes);
  if (mark.is_new) {
    ImGui::SameLine();
    ui::colored(kNewBlue, "Neu");
  }
  text_cell(latency_cell_text(r.latency_ms));
  ImGui::TableNextColumn();
  if (const auto url = browser_url(r)) {
    if (ImGui::Button("🌐 Browser")) clicks.open_url = *url;
  } else {
    ImGui::AlignTextToFramePadding();
    ui::label("—");
  }
  ImGui::PopID();
}

}  // namespace

void draw_results_table(const Shared<std::vector<ScanResult>>& results, ResultOrder& order,
                        std::uint64_t generation, GuiContext& ctx, RowClipping clipping,
                        const RowExtras& extras) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float row_h = row_height();
  // The grid's width of the previous frame, so that the scroll area can
  // follow it (the grid is laid out inside the area).
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID width_key = ImGui::GetID("scan_results_width");
  const ImVec2 avail = ImGui::GetContentRegionAvail();

  RowClicks clicks;
  results->with([&](const std::vector<ScanResult>& rows) {
    const int count = static_cast<int>(std::min<std::size_t>(rows.size(), INT_MAX - 1));
    // Read off this thread, once: ready by the time a row is looked at.
    if (extras.vendors && count > 0) extras.vendors->start(ctx);
    const float content_h = row_h * static_cast<float>(count + 1);
    const bool taller = content_h > avail.y;
    const float grid_w = storage->GetFloat(width_key, avail.x);
    ImVec2 size(grid_w + (taller ? style.ScrollbarSize : 0.0f),
                taller ? std::max(avail.y, kMinScrolledSize) : content_h);
    // A grid wider than the area scrolls sideways (the columns after the
    // device and service texts would be out of reach otherwise); its
    // scrollbar takes a line of the area's height.
    const bool wider = size.x > avail.x;
    if (wider) {
      size.x = std::max(avail.x, kMinScrolledSize);
      if (!taller) size.y += style.ScrollbarSize;
    }

    // Keyboard navigation steps into the rows as into the rest of the tab.
    const ImGuiWindowFlags area_flags =
        ImGuiWindowFlags_NavFlattened | (wider ? ImGuiWindowFlags_HorizontalScrollbar : 0);
    if (ImGui::BeginChild("scan_results_area", size, false, area_flags)) {
      // Columns fit their content and keep that width: a grid wider than the
      // area scrolls instead of being squeezed.
      constexpr ImGuiTableFlags kGrid = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit |
                                        ImGuiTableFlags_NoHostExtendX |
                                        ImGuiTableFlags_NoKeepColumnsVisible;
      if (ImGui::BeginTable("scan_results_grid", static_cast<int>(kHeaders.size()), kGrid)) {
        if (const auto clicked = header_row(row_h, order.order())) {
          order.set_order(next_sort_order(order.order(), *clicked));
          ctx.request_animation_frame();  // the header's arrow follows in the next frame
        }
        // Held for the frame: the Gerät cells and their order name the makers.
        const std::shared_ptr<const MacVendors> makers =
            extras.vendors ? extras.vendors->ready() : nullptr;
        // Display position to list position; the rows as they are while
        // the order is arrival order.
        const auto sorted = order.view(rows, generation, makers.get());
        const auto draw_row = [&](int i) {
          const std::size_t at =
              sorted.empty() ? static_cast<std::size_t>(i) : sorted[static_cast<std::size_t>(i)];
          result_row(rows[at], static_cast<int>(at), row_h, extras, makers.get(), clicks);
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
  if (clicks.open_url) open_url(ctx.runtime().executor(), *clicks.open_url);
  if (clicks.watch && extras.watch && extras.watch->add)
    extras.watch->add(std::move(*clicks.watch));
}

}  // namespace selvaro
