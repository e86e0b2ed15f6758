#include "monitor/monitor_panel.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "monitor/latency_history.hpp"
#include "monitor/monitor_actions.hpp"
#include "monitor/monitor_state.hpp"
#include "monitor/wake_host.hpp"
#include "ui/gui_context.hpp"
#include "ui/widgets.hpp"

namespace selvaro {
namespace {

constexpr float kFieldWidth = 280.0f;      // the usual width of a single-line field
constexpr float kMinColumnWidth = 110.0f;  // every grid column is at least this wide
const ImVec4 kOnline(0.0f, 1.0f, 0.0f, 1.0f);
const ImVec4 kOffline(1.0f, 0.0f, 0.0f, 1.0f);
const ImVec2 kPlotSize(240.0f, 60.0f);  // the latency plot in a row's tooltip
constexpr const char* kHeaders[] = {"Status", "Name", "IP", "MAC-Adresse", "Latenz", "Aktion"};

void draw_add_row(MonitorState& state, GuiContext& ctx) {
  ImGui::AlignTextToFramePadding();  // the labels sit on the fields' baseline
  ui::label("Name:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kFieldWidth);
  ImGui::InputText("##monitor_name", &state.name);
  ImGui::SameLine();
  ui::label("IP:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kFieldWidth);
  // Enter in the IP field adds the host, as the button does.
  const bool entered =
      ImGui::InputText("##monitor_ip", &state.ip, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::SameLine();
  if (ImGui::Button("➕ Hinzufügen") || entered) add_monitored_host(state, ctx);
}

void draw_control_row(MonitorState& state, GuiContext& ctx) {
  if (state.loop.running()) {
    if (ImGui::Button("⏹️ Stoppen")) stop_monitoring(state);
  } else if (ImGui::Button("▶️ Überwachung Starten")) {
    start_monitoring(state, ctx);
  }
}

// Header cells carry the minimum width, so that each column is at least that wide.
void header_cell(const char* text) {
  ImGui::TableNextColumn();
  ui::strong(text);
  const float width = ImGui::GetItemRectSize().x;
  if (width < kMinColumnWidth) {
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::Dummy(ImVec2(kMinColumnWidth - width, 0.0f));
  }
}

void draw_history_tooltip(const LatencyHistory& history) {
  ImGui::BeginTooltip();
  if (history.empty()) {
    ui::label("Noch keine Messungen");
  } else {
    ui::label(history.size() == 1
                  ? std::string("Latenzverlauf (letzte Messung)")
                  : "Latenzverlauf (letzte " + std::to_string(history.size()) + " Messungen)");
    const auto stats = latency_stats(history);
    // A fixed top instead of the plot's own scale, which a history without
    // any answer would leave undefined.
    const float top =
        stats ? std::max(static_cast<float>(stats->max.count()) / 1000.0f, 0.01f) : 1.0f;
    ui::plot_lines("##latency_history", latency_series(history), 0.0f, top, kPlotSize);
    ui::label(stats ? latency_stats_text(*stats) : "Keine Antwort im Verlauf");
  }
  ImGui::EndTooltip();
}

// What a row's buttons asked for in this frame.
struct RowRequests {
  std::optional<std::size_t> remove;
  std::optional<std::size_t> wake;
};

// "Wecken" for a host whose hardware address is known, else shown disabled
// with the reason.
bool wake_button(const MonitoredHost& host) {
  const bool possible = can_wake(host.mac);
  ImGui::BeginDisabled(!possible);
  const bool clicked = ImGui::Button("Wecken");
  ImGui::EndDisabled();
  if (!possible && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::BeginTooltip();
    ui::label("Ohne MAC-Adresse kein Wake-on-LAN");
    ImGui::EndTooltip();
  }
  return clicked;
}

// Draws the rows; what their buttons asked for.
RowRequests draw_rows(const std::vector<MonitoredHost>& hosts) {
  RowRequests pending;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const auto& host = hosts[i];
    ImGui::PushID(static_cast<int>(i));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    if (host.is_online) {
      ui::colored(kOnline, "🟢 ONLINE");
    } else {
      ui::colored(kOffline, "🔴 OFFLINE");
    }
    ImGui::TableNextColumn();
    ui::label(host.name);
    ImGui::TableNextColumn();
    ui::label(host.ip);
    ImGui::TableNextColumn();
    ui::label(host.mac);
    ImGui::TableNextColumn();
    ui::label(host.latency_ms ? std::to_string(*host.latency_ms) + " ms" : "—");
    if (ImGui::IsItemHovered()) draw_history_tooltip(host.history);
    ImGui::TableNextColumn();
    if (wake_button(host)) pending.wake = i;
    ImGui::SameLine();
    if (ImGui::Button("🗑️")) pending.remove = i;
    ImGui::PopID();
  }
  return pending;
}

// True when a row was deleted.
bool draw_host_grid(MonitorState& state) {
  return state.hosts->with([&](std::vector<MonitoredHost>& hosts) {
    RowRequests pending;
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit;
    if (ImGui::BeginTable("monitor_grid", static_cast<int>(std::size(kHeaders)), kFlags)) {
      ImGui::TableNextRow();
      for (const char* header : kHeaders) header_cell(header);
      pending = draw_rows(hosts);
      ImGui::EndTable();
    }
    if (pending.wake && *pending.wake < hosts.size()) {
      // One datagram; the lock only keeps the row from changing meanwhile.
      const MonitoredHost& host = hosts[*pending.wake];
      state.wake_notice = wake_host(host.name, host.ip, host.mac);
    }
    if (pending.remove && *pending.remove < hosts.size()) {
      hosts.erase(hosts.begin() + static_cast<std::ptrdiff_t>(*pending.remove));
      return true;
    }
    return false;
  });
}

}  // namespace

void draw_monitor_panel(MonitorState& state, GuiContext& ctx) {
  ui::strong("Host Monitor mit Desktop-Notifications");
  draw_add_row(state, ctx);
  // What went wrong with the watch list's file, in one line.
  if (const std::string problem = state.watchlist_saver.problem(); !problem.empty())
    ui::colored(kOffline, problem);
  ui::space(8.0f);
  draw_control_row(state, ctx);
  if (state.wake_notice)
    ui::colored(state.wake_notice->sent ? kOnline : kOffline, state.wake_notice->text);
  ui::space(8.0f);
  if (draw_host_grid(state)) save_watch_list(state, ctx);
}

}  // namespace selvaro
