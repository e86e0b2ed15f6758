#include "scanner/scanner_panel.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scanner/export_dialog.hpp"
#include "scanner/host_step.hpp"
#include "scanner/own_network_target.hpp"
#include "scanner/results_table.hpp"
#include "scanner/scan_progress.hpp"
#include "scanner/scan_run.hpp"
#include "scanner/scanner_state.hpp"
#include "ui/gui_context.hpp"
#include "ui/widgets.hpp"

namespace selvaro {
namespace {

constexpr float kProgressWidth = 320.0f;
constexpr float kFieldEms = 14.5f;  // the target and ports fields' width, in font sizes
constexpr std::chrono::milliseconds kProgressRefresh{250};
const ImVec4 kLimitColor(1.0f, 0.65f, 0.0f, 1.0f);
const ImVec4 kProblemRed(1.0f, 0.0f, 0.0f, 1.0f);
constexpr std::size_t kChangeLines = 40;

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void label_cell(const char* text) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ui::label(text);
  ImGui::TableNextColumn();
}

// Why the last start probed nothing: its own check, or the run's lookup.
std::string target_problem(const ScannerState& state) {
  if (!state.target_problem.empty()) return state.target_problem;
  return state.report->with(
      [](const ScanReport& r) { return r.end ? r.end->target_problem : std::string(); });
}

// Beside the target: fills in the network of the default route's
// interface; disabled, with the reason, when there is none.
void own_network_button(ScannerState& state) {
  const auto now = std::chrono::steady_clock::now();
  refresh_own_network(state.own_network, now);
  ImGui::BeginDisabled(!state.own_network.network);
  if (ImGui::Button("🏠 Eigenes Netz") && fill_own_network(state.own_network, state.target, now))
    state.target_problem.clear();
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::BeginTooltip();
    ui::label(own_network_tooltip(state.own_network));
    ImGui::EndTooltip();
  }
}

// One checkbox per host step a user can turn off, in one line; true when
// one was clicked.
// Puts the next checkbox beside the last one when it fits before the
// window's right edge, else on a line of its own: the options outgrow a
// narrow window.
void beside_if_it_fits(const char* label) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float width = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x +
                      ImGui::CalcTextSize(label, nullptr, true).x;
  const float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + width <= right_edge) ImGui::SameLine();
}

bool step_checkboxes(StepSet& steps) {
  bool first = true, changed = false;
  for (const HostStep* step : optional_steps()) {
    if (!first) beside_if_it_fits(step->option->checkbox);
    first = false;
    bool on = steps.contains(step->id);
    if (ImGui::Checkbox(step->option->checkbox, &on)) {
      steps.set(step->id, on);
      changed = true;
    }
  }
  return changed;
}

// True when an option was clicked.
bool input_grid(ScannerState& state) {
  bool options_changed = false;
  // Cell padding on both sides of a cell: 10 points between columns, 6 between rows.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5.0f, 3.0f));
  if (ImGui::BeginTable("scan_input_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    // The fields keep their width when a long line under the target widens
    // their column.
    const float field_width = ImGui::GetFontSize() * kFieldEms;
    label_cell("Ziel (z. B. 192.168.1.0/24, 192.168.1.1-50):");
    ImGui::SetNextItemWidth(field_width);
    ImGui::InputText("##scan_target", &state.target);
    ImGui::SameLine();
    own_network_button(state);
    if (const std::string problem = target_problem(state); !problem.empty()) {
      label_cell("");
      ui::colored(kProblemRed, problem);
    }
    label_cell("Ports (kommagetrennt):");
    ImGui::SetNextItemWidth(field_width);
    ImGui::InputText("##scan_ports", &state.ports);
    label_cell("Optionen:");
    options_changed = step_checkboxes(state.steps);
    beside_if_it_fits("IPv6-Nachbarn");
    options_changed |= ImGui::Checkbox("IPv6-Nachbarn", &state.ipv6_neighbours);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  return options_changed;
}

void action_row(ScannerState& state, GuiContext& ctx) {
  if (state.run.running()) {
    if (ImGui::Button("⏹️ Abbrechen")) cancel_scan(state);
  } else {
    if (ImGui::Button("▶️ Scan Starten")) start_scan(state, ctx);
  }
  ImGui::SameLine();
  if (ImGui::Button("💾 Export via FileDialog")) {
    // A snapshot: findings that arrive later are not part of this export.
    ctx.spawn(save_file_dialog(state.results->copy(), {state.export_problem, ctx.handle()},
                               state.vendors));
  }
  const std::string problem = state.export_problem->copy();
  if (!problem.empty()) ui::colored(kProblemRed, problem);
}

// Hosts probed of the total and the time since the start, while a run lasts.
void progress_row(const ScannerState& state, GuiContext& ctx) {
  const ScanProgress progress = state.progress->copy();
  ui::progress_bar(progress_fraction(progress), ImVec2(kProgressWidth, ImGui::GetFrameHeight()),
                   progress_overlay(progress));
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  ui::label(elapsed_text(std::chrono::steady_clock::now() - progress.started));
  if (progress.discovery) {
    ImGui::SameLine();
    ui::label(link_discovery_text(*progress.discovery));
  }
  // Nobody announces a host that ended without findings, and the clock
  // moves on its own: look again soon.
  ctx.request_frame_within(kProgressRefresh);
}

// Under the action row once a run has ended, at the progress row's height:
// how it ended (and what its discovery found), then what changed since the
// target's last run (the tooltip names each change).
void end_rows(const Shared<ScanReport>& report, const Shared<ScanProgress>& progress) {
  std::optional<std::string> end_line, changes_text;
  bool cancelled_with_previous = false;
  report->with([&](const ScanReport& r) {
    // A target without addresses is said under the target instead.
    if (!r.end || !r.end->target_problem.empty()) return;
    end_line = end_line_text(*r.end);
    if (r.end->changes) changes_text = changes_line(*r.end->changes, now_seconds());
    cancelled_with_previous = r.end->cancelled && r.previous;
  });
  if (!end_line) return;
  ui::space(4.0f);
  ImGui::AlignTextToFramePadding();
  ui::label(*end_line);
  if (const auto discovery = progress->copy().discovery) {
    ImGui::SameLine();
    ui::label(link_discovery_text(*discovery));
  }
  if (changes_text) {
    ui::label(*changes_text);
    if (ImGui::IsItemHovered()) {
      const auto details = report->with([&](const ScanReport& r) {
        return r.end && r.end->changes ? changes_details(*r.end->changes, kChangeLines)
                                       : std::vector<std::string>{};
      });
      if (!details.empty()) {
        ImGui::BeginTooltip();
        for (const auto& line : details) ui::label(line);
        ImGui::EndTooltip();
      }
    }
  } else if (cancelled_with_previous) {
    ui::label("Kein Vergleich mit dem letzten Scan: der Scan wurde abgebrochen.");
  }
}

// While a run compares with the target's last one: the line the comparison's
// result takes at the end.
void comparing_row(const std::shared_ptr<const PreviousScan>& previous) {
  if (!previous) return;
  ui::label("Vergleich mit dem letzten Scan (" +
            age_text(now_seconds() - previous->inventory().time) + "): Neues wird markiert");
}

}  // namespace

bool draw_scanner_panel(ScannerState& state, GuiContext& ctx, const WatchListLink* watch,
                        const OwnNames* own_names) {
  ui::strong("Subnetz, IP-Range & Port Scanner");
  const bool options_changed = input_grid(state);
  ui::space(10.0f);
  action_row(state, ctx);
  const auto previous = state.report->with([](const ScanReport& r) { return r.previous; });
  if (state.run.running()) {
    ui::space(4.0f);
    progress_row(state, ctx);
    comparing_row(previous);
  } else {
    end_rows(state.report, state.progress);
  }
  // A run that stopped at its findings limit says so for as long as its
  // findings are shown; the next start resets the figures.
  if (state.progress->copy().findings_limit_reached) {
    ui::space(4.0f);
    ui::colored(kLimitColor, findings_limit_text(state.findings_limit));
  }
  ui::space(8.0f);
  ImGui::Separator();
  // A new run empties the list and takes a new identity: the sorted view
  // starts afresh with it.
  draw_results_table(state.results, state.result_order, state.run.generation(), ctx,
                     RowClipping::VisibleOnly,
                     RowExtras{previous, watch, state.vendors.get(), own_names});
  return options_changed;
}

}  // namespace selvaro
