#include "monitor/monitor_panel.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "monitor/availability.hpp"
#include "monitor/certificate_cell.hpp"
#include "monitor/certificate_pin_actions.hpp"
#include "monitor/check_kind_fields.hpp"
#include "monitor/check_kinds.hpp"
#include "monitor/latency_history.hpp"
#include "monitor/monitor_actions.hpp"
#include "monitor/monitor_state.hpp"
#include "monitor/panel/latency_band_plot.hpp"
#include "monitor/panel/loss_rule_row.hpp"
#include "monitor/wake_host.hpp"
#include "ui/app_links.hpp"
#include "ui/gui_context.hpp"
#include "ui/widgets.hpp"

namespace selvaro {
namespace {

const ImVec4 kDeviceNameColor(0.65f, 0.65f, 0.65f, 1.0f);

constexpr float kFieldWidth = 280.0f;      // the usual width of a single-line field
constexpr float kMinColumnWidth = 110.0f;  // every grid column is at least this wide
const ImVec4 kOnline(0.0f, 1.0f, 0.0f, 1.0f);
const ImVec4 kOffline(1.0f, 0.0f, 0.0f, 1.0f);
const ImVec2 kPlotSize(240.0f, 60.0f);  // the latency plot in a row's tooltip
const ImVec2 kBandSize(360.0f, 80.0f);  // the latency band there, a column per 10 s
constexpr float kKindWidth = 120.0f;
constexpr float kRetriesWidth = 90.0f;
struct Header {
  const char* title;
  // The widest text the column's cells hold once the loop runs, where that is
  // wider than the title: the columns keep their place when it first arrives.
  const char* widest = "";
};
constexpr Header kHeaders[] = {{"Status"},
                               {"Name"},
                               {"IP"},
                               {"MAC-Adresse", "00:00:00:00:00:00"},
                               {"Latenz"},
                               {"Verfügbarkeit", "100,0 % · 100,0 %"},
                               {"Zertifikat", "abgelaufen"},
                               {"Aktion"}};

// The kind of check for the next host; no choice while there is only one.
void draw_check_choice(CheckInput& input) {
  const auto kinds = check_kinds();
  if (kinds.size() < 2) return;
  const CheckKind* chosen = find_check_kind(input.kind);
  const std::string shown(chosen ? chosen->label : std::string_view(input.kind));
  ImGui::SetNextItemWidth(kKindWidth);
  if (ImGui::BeginCombo("##monitor_check", shown.c_str())) {
    for (const CheckKind& kind : kinds) {
      const std::string label(kind.label);
      if (ImGui::Selectable(label.c_str(), &kind == chosen))
        input = CheckInput{std::string(kind.id)};
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
}

void draw_add_row(MonitorState& state, GuiContext& ctx) {
  take_certificate_pin(state);
  ImGui::AlignTextToFramePadding();  // the labels sit on the fields' baseline
  ui::label("Name:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kFieldWidth);
  ImGui::InputText("##monitor_name", &state.name);
  ImGui::SameLine();
  // A kind whose fields name the host (a URL) needs no address field.
  const CheckKind* kind = find_check_kind(state.check.kind);
  bool entered = false;
  if (!kind || !kind->address) {
    ui::label("IP:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kFieldWidth);
    // Enter in the IP field adds the host, as the button does.
    entered = ImGui::InputText("##monitor_ip", &state.ip, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
  }
  draw_check_choice(state.check);
  if (const CheckKindFields* fields = find_check_kind_fields(state.check.kind)) {
    fields->draw_fields(state.check);
    ImGui::SameLine();
  }
  if (std::exchange(state.check.read_pin, false)) read_certificate_pin(state, ctx);
  if (ImGui::Button("➕ Hinzufügen") || entered) add_monitored_host(state, ctx);
}

void draw_control_row(MonitorState& state, GuiContext& ctx) {
  if (state.loop.running()) {
    if (ImGui::Button("⏹️ Stoppen")) stop_monitoring(state);
  } else if (ImGui::Button("▶️ Überwachung Starten")) {
    start_monitoring(state, ctx);
  }
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  ui::label("Fehlversuche bis Alarm:");
  ImGui::SameLine();
  int retries = static_cast<int>(state.retries->load());
  ImGui::SetNextItemWidth(kRetriesWidth);
  if (ImGui::InputInt("##monitor_retries", &retries, 1, 1)) set_retries(state, ctx, retries);
  ImGui::SameLine();
  draw_loss_rule_row(state, ctx);
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "14.03. 09:15", local time.
std::string when_text(std::int64_t ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m. %H:%M", &local);
  return text;
}

// "99,5 % · 98,1 %" into `out`, rounded down as in the tooltip, without
// allocating: a frame draws a thousand of them.
std::string_view figures_cell(const AvailabilityCounts& counts, std::int64_t now,
                              std::array<char, 48>& out) {
  char* p = out.data();
  char* const end = out.data() + out.size();
  const auto put = [&](std::optional<double> share) {
    if (!share) {
      p = std::copy_n("—", 3, p);
      return;
    }
    p = put_percent(p, end, *share, Rounding::Down);
  };
  put(counts.last_day(now));
  p = std::copy_n(" · ", 4, p);
  put(counts.overall());
  return {out.data(), static_cast<std::size_t>(p - out.data())};
}

void draw_availability_tooltip(const MonitoredHost& host, std::int64_t now) {
  ImGui::BeginTooltip();
  ui::label("Verfügbarkeit letzte 24 h: " + availability_text(host.counts.last_day(now)));
  ui::label(host.counts.since_ms == 0 ? std::string("Seit Hinzufügen: —")
                                      : "Seit " + when_text(host.counts.since_ms) + ": " +
                                            availability_text(host.counts.overall()));
  ui::label("Verlust (letzte " + std::to_string(host.history.size()) +
            " Prüfungen): " + loss_text(loss_share(host.history)));
  if (host.outages.size == 0) {
    ui::label("Keine Ausfälle verzeichnet");
  } else {
    ui::label("Letzte Ausfälle:");
    for (std::size_t i = host.outages.size; i-- > 0;) {
      const OutageSpan& span = host.outages.spans[i];
      std::string length = span.end_ms        ? duration_text(*span.end_ms - span.start_ms)
                           : span.end_unknown ? std::string("Ende unbekannt")
                                              : "seit " + duration_text(now - span.start_ms);
      ui::label("  " + when_text(span.start_ms) + " · " + length);
    }
  }
  ImGui::EndTooltip();
}

// Header cells carry the minimum width, so that each column is at least that wide.
void header_cell(const Header& header) {
  ImGui::TableNextColumn();
  ui::strong(header.title);
  const float width = ImGui::GetItemRectSize().x;
  const float least = std::max(kMinColumnWidth, ImGui::CalcTextSize(header.widest).x);
  if (width < least) {
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::Dummy(ImVec2(least - width, 0.0f));
  }
}

// "12 ms"; a web check's status beside it, "HTTP 200 · 12 ms", or alone
// when it failed the check, "HTTP 502".
std::string latency_cell(const MonitoredHost& host) {
  const CheckReason& reason = host.reason;
  std::string status;
  if (reason.status != 0 &&
      (reason.code == CheckReason::Code::Answered || reason.code == CheckReason::Code::BadStatus))
    status = "HTTP " + std::to_string(reason.status);
  if (!host.latency_ms) return status.empty() ? std::string("—") : status;
  std::string time = std::to_string(*host.latency_ms) + " ms";
  return status.empty() ? time : status + " · " + time;
}

void draw_history_tooltip(const MonitoredHost& host, std::int64_t now) {
  const LatencyHistory& history = host.history;
  ImGui::BeginTooltip();
  // Why the last failed check failed, where there is more to say than "no answer".
  if (const std::string why = failure_text(host.last_failure); !why.empty()) ui::label(why);
  if (const LatencyBand& band = host.band.get(); !band.empty()) {
    // The band once the loop ran; a history read from an older file shows
    // as before until then.
    ui::label("Latenzband (letzte Stunde)");
    draw_latency_band("##latency_band", band, now, kBandSize);
    ui::label(band_figures_text(band.last_hour()));
  } else if (history.empty()) {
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
    ui::label("Verlust: " + loss_text(loss_share(history)));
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

// The next cell, its text on the baseline of the row's buttons.
void next_text_cell() {
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
}

// Draws the rows; what their buttons asked for.
RowRequests draw_rows(const std::vector<MonitoredHost>& hosts, const DeviceDirectory* devices) {
  RowRequests pending;
  const std::int64_t now = now_ms();
  // Only the rows in view are drawn: a long list costs what a short one does.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(hosts.size(), INT_MAX)));
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      const auto i = static_cast<std::size_t>(row);
      const auto& host = hosts[i];
      ImGui::PushID(static_cast<int>(i));
      ImGui::TableNextRow();
      next_text_cell();
      if (host.is_online) {
        ui::colored(kOnline, "🟢 ONLINE");
      } else {
        ui::colored(kOffline, "🔴 OFFLINE");
      }
      next_text_cell();
      ui::label(host.name);
      // The name the user gave the device in the devices tab, beside the
      // watch list's own.
      if (const std::string own = devices ? devices->own_name(host.mac, host.ip) : std::string();
          !own.empty() && own != host.name) {
        ImGui::SameLine();
        ui::colored(kDeviceNameColor, "(" + own + ")");
      }
      next_text_cell();
      ui::label(host.ip);
      next_text_cell();
      ui::label(host.mac);
      if (!host.replaced_mac.empty() && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ui::label("Vom Kernel bestätigte neue Adresse, vorher " + host.replaced_mac);
        ImGui::EndTooltip();
      }
      next_text_cell();
      ui::label(latency_cell(host));
      if (ImGui::IsItemHovered()) draw_history_tooltip(host, now);
      next_text_cell();
      // The last day, then since added; the tooltip says which is which.
      std::array<char, 48> cell{};
      ui::label(figures_cell(host.counts, now, cell));
      if (ImGui::IsItemHovered()) draw_availability_tooltip(host, now);
      next_text_cell();
      draw_certificate_cell(host, now);
      ImGui::TableNextColumn();
      if (wake_button(host)) pending.wake = i;
      ImGui::SameLine();
      if (ImGui::Button("🗑️")) pending.remove = i;
      ImGui::PopID();
    }
  }
  return pending;
}

// True when a row was deleted.
bool draw_host_grid(MonitorState& state, GuiContext& ctx, const DeviceDirectory* devices) {
  std::optional<WatchTarget> to_wake;
  const bool removed = state.hosts->with([&](std::vector<MonitoredHost>& hosts) {
    RowRequests pending;
    // The grid scrolls by itself under its fixed header row; the rest of the
    // panel stays in place.
    constexpr ImGuiTableFlags kFlags =
        ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_ScrollY;
    if (ImGui::BeginTable("monitor_grid", static_cast<int>(std::size(kHeaders)), kFlags,
                          ImVec2(0.0f, ImGui::GetContentRegionAvail().y))) {
      ImGui::TableSetupScrollFreeze(0, 1);
      ImGui::TableNextRow();
      for (const Header& header : kHeaders) header_cell(header);
      pending = draw_rows(hosts, devices);
      ImGui::EndTable();
    }
    // Copied here, sent on the pool: neither the loop nor the frame waits for a socket.
    if (pending.wake && *pending.wake < hosts.size()) to_wake = hosts[*pending.wake].target();
    if (pending.remove && *pending.remove < hosts.size()) {
      hosts.erase(hosts.begin() + static_cast<std::ptrdiff_t>(*pending.remove));
      return true;
    }
    return false;
  });
  if (to_wake) wake_watched_host(state, std::move(*to_wake), ctx);
  return removed;
}

}  // namespace

void draw_monitor_panel(MonitorState& state, GuiContext& ctx, const DeviceDirectory* devices) {
  ui::strong("Host Monitor mit Desktop-Notifications");
  draw_add_row(state, ctx);
  // What went wrong with the watch list's file, in one line.
  if (const std::string problem = monitor_problem(state); !problem.empty())
    ui::colored(kOffline, problem);
  ui::space(8.0f);
  draw_control_row(state, ctx);
  take_wake_notice(state);
  if (state.wake_notice)
    ui::colored(state.wake_notice->sent ? kOnline : kOffline, state.wake_notice->text);
  ui::space(8.0f);
  if (draw_host_grid(state, ctx, devices)) save_watch_list(state, ctx);
}

}  // namespace selvaro
