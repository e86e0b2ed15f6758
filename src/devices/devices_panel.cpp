#include "devices/devices_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <string>

#include "devices/devices_actions.hpp"
#include "devices/devices_state.hpp"
#include "scanner/device_kinds.hpp"
#include "ui/app_links.hpp"
#include "ui/gui_context.hpp"
#include "ui/widgets.hpp"

namespace selvaro {
namespace {

const ImVec4 kDevicesWarningColor{1.0f, 0.35f, 0.35f, 1.0f};
const ImVec4 kDevicesNewColor{1.0f, 0.75f, 0.3f, 1.0f};
const ImVec4 kDevicesMutedColor{0.65f, 0.65f, 0.65f, 1.0f};

struct DeviceHeader {
  const char* label;
  DeviceColumn column;
  ImGuiTableColumnFlags flags;
  float width;  // in font sizes; 0 for the stretching column
};
constexpr std::array<DeviceHeader, 8> kDeviceHeaders = {{
    {"Gerät", DeviceColumn::Name,
     ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_DefaultSort, 0.0f},
    {"Eigener Name", DeviceColumn::OwnName, ImGuiTableColumnFlags_WidthFixed, 8.0f},
    {"Hersteller", DeviceColumn::Maker, ImGuiTableColumnFlags_WidthFixed, 9.5f},
    {"Modell", DeviceColumn::Model, ImGuiTableColumnFlags_WidthFixed, 8.5f},
    {"Adressen", DeviceColumn::Addresses, ImGuiTableColumnFlags_WidthFixed, 8.5f},
    {"Zuerst gesehen", DeviceColumn::FirstSeen, ImGuiTableColumnFlags_WidthFixed, 8.0f},
    {"Zuletzt gesehen", DeviceColumn::LastSeen,
     ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_PreferSortDescending, 8.0f},
    {"Bekannt", DeviceColumn::Known, ImGuiTableColumnFlags_WidthFixed, 4.6f},
}};

std::string name_cell_text(const DeviceRecord& d) {
  std::string text;
  if (const DeviceKindRow* kind = device_kind(d.kind)) {
    text += kind->icon;
    text += ' ';
  }
  text += d.name.empty() ? (d.mac.empty() ? d.id() : d.mac) : d.name;
  return text;
}

void history_tooltip(const DeviceRecord& d) {
  ImGui::BeginTooltip();
  ui::strong(d.shown_name());
  if (!d.mac.empty()) ui::label("Hardware-Adresse: " + d.mac);
  if (d.random_mac()) ui::label("Zufällige (private) Hardware-Adresse");
  for (auto it = d.events.rbegin(); it != d.events.rend(); ++it) {
    const std::string line = device_time_text(it->time) + "  " + it->text;
    if (it->warning) {
      ui::colored(kDevicesWarningColor, line);
    } else {
      ui::label(line);
    }
  }
  ImGui::EndTooltip();
}

void take_sort_order(DevicesState& state) {
  ImGuiTableSortSpecs* sorting = ImGui::TableGetSortSpecs();
  if (!sorting || !sorting->SpecsDirty || sorting->SpecsCount == 0) return;
  const auto& order = sorting->Specs[0];
  const auto i = static_cast<std::size_t>(order.ColumnIndex);
  if (i < kDeviceHeaders.size()) {
    state.column = kDeviceHeaders[i].column;
    state.descending = order.SortDirection == ImGuiSortDirection_Descending;
  }
  sorting->SpecsDirty = false;
}

void start_rename(DevicesState& state, const DeviceRecord& d) {
  state.renaming = d.id();
  state.renaming_label = d.name.empty() || d.name == d.id() ? d.id() : d.name + " (" + d.id() + ")";
  state.rename_text = d.own_name;
  state.rename_opening = true;
}

void draw_rename_popup(DevicesState& state, GuiContext& ctx) {
  if (state.rename_opening) {
    ImGui::OpenPopup("Umbenennen");
    state.rename_opening = false;
  }
  if (!ImGui::BeginPopupModal("Umbenennen", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ui::label("Eigener Name für " + state.renaming_label);
  std::array<char, kMaxOwnNameBytes + 1> buffer{};
  const std::size_t n = std::min(state.rename_text.size(), kMaxOwnNameBytes);
  std::copy_n(state.rename_text.begin(), n, buffer.begin());
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  const bool entered = ImGui::InputText("##own_name", buffer.data(), buffer.size(),
                                        ImGuiInputTextFlags_EnterReturnsTrue);
  state.rename_text = buffer.data();
  if (entered || ImGui::Button("Speichern")) {
    rename_device(state, state.renaming, state.rename_text, ctx);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("Abbrechen") || ImGui::IsKeyPressed(ImGuiKey_Escape))
    ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void row_menu(DevicesState& state, const DeviceRecord& d, GuiContext& ctx, WatchList* watch_list) {
  if (!ImGui::BeginPopupContextItem("device_menu")) return;
  if (ImGui::MenuItem("Umbenennen")) start_rename(state, d);
  if (ImGui::MenuItem(d.known ? "Nicht mehr als bekannt führen" : "Als bekannt markieren"))
    set_device_known(state, d.id(), !d.known, ctx);
  if (watch_list && !d.ipv4.empty()) {
    const bool watched = watch_list->contains(d.ipv4.front());
    if (ImGui::MenuItem("Zur Überwachung hinzufügen", nullptr, false, !watched))
      watch_list->add({d.shown_name(), d.ipv4.front(), d.mac}, ctx);
  }
  ImGui::EndPopup();
}

void draw_device_rows(DevicesState& state, GuiContext& ctx, WatchList* watch_list) {
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(state.rows.size(), INT_MAX)));
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      const DeviceRecord& d = state.rows[static_cast<std::size_t>(row)];
      ImGui::PushID(row);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      const bool warned = !d.events.empty() && d.events.back().warning;
      if (warned)
        ImGui::PushStyleColor(ImGuiCol_Text, kDevicesWarningColor);
      else if (!d.known)
        ImGui::PushStyleColor(ImGuiCol_Text, kDevicesNewColor);
      const std::string name = name_cell_text(d);
      ImGui::Selectable(name.c_str(), false,
                        ImGuiSelectableFlags_SpanAllColumns |
                            ImGuiSelectableFlags_AllowDoubleClick |
                            ImGuiSelectableFlags_AllowItemOverlap);
      if (warned || !d.known) ImGui::PopStyleColor();
      const bool activate =
          (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) ||
          (ImGui::IsItemFocused() &&
           (ImGui::IsKeyPressed(ImGuiKey_Enter) || ImGui::IsKeyPressed(ImGuiKey_KeyPadEnter)));
      if (activate) start_rename(state, d);
      if (ImGui::IsItemHovered() && !ImGui::IsPopupOpen("device_menu")) history_tooltip(d);
      row_menu(state, d, ctx, watch_list);
      ImGui::TableNextColumn();
      ui::label(d.own_name);
      ImGui::TableNextColumn();
      ui::label(d.maker);
      ImGui::TableNextColumn();
      ui::label(d.model);
      ImGui::TableNextColumn();
      ui::label(device_addresses_text(d));
      ImGui::TableNextColumn();
      ui::label(device_time_text(d.first_seen));
      ImGui::TableNextColumn();
      ui::label(device_time_text(d.last_seen));
      ImGui::TableNextColumn();
      bool known = d.known;
      if (ImGui::Checkbox("##known", &known)) set_device_known(state, d.id(), known, ctx);
      ImGui::PopID();
    }
  }
}

void draw_watch_row(DevicesState& state, GuiContext& ctx) {
  DeviceWatchSettings settings = state.keeper->settings->copy();
  bool on = state.watch.running();
  if (ImGui::Checkbox("Netz beobachten", &on)) set_watching(state, on, ctx);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Sucht die eigenen Netze regelmäßig ab und meldet neue Geräte");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(ImGui::GetFontSize() * 6.0f);
  bool changed = ImGui::InputInt("Minuten", &settings.every_minutes);
  settings.every_minutes = std::clamp(settings.every_minutes, 1, 24 * 60);
  ImGui::SameLine();
  changed |= ImGui::Checkbox("Zufällige Adressen melden", &settings.random_alerts);
  ImGui::SameLine();
  changed |= ImGui::Checkbox("Verschwundene melden nach", &settings.vanished_alerts);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(ImGui::GetFontSize() * 6.0f);
  changed |= ImGui::InputInt("Suchläufen", &settings.vanished_after);
  settings.vanished_after = std::clamp(settings.vanished_after, 1, 1000);
  if (changed) save_watch_settings_of(state, settings, ctx);
  if (on) {
    const std::uint64_t scans = state.watch_link->scans.load();
    ui::colored(kDevicesMutedColor, scans == 0 ? std::string("Erster Suchlauf läuft …")
                                               : "Suchläufe: " + std::to_string(scans));
  }
  if (const std::string problem = state.watch_link->problem.copy(); !problem.empty())
    ui::colored(kDevicesWarningColor, problem);
}

// The own networks: those watched, and the larger ones with a box to watch
// them all the same.
void draw_own_networks(DevicesState& state, GuiContext& ctx) {
  refresh_own_networks(state, std::chrono::steady_clock::now());
  ui::label("Eigene Netze:");
  const auto confirmed = state.keeper->settings->copy().confirmed_networks;
  bool any = false;
  if (state.own_networks) {
    for (const OwnInterface& i : state.own_networks->interfaces) {
      for (const OwnNetwork& n : i.v4) {
        any = true;
        ImGui::SameLine();
        const std::string text = i.name + " " + n.text();
        if (n.watchable) {
          ui::label(text);
          continue;
        }
        bool on = watched_network(n, confirmed);
        if (ImGui::Checkbox((text + " trotz Größe beobachten").c_str(), &on))
          confirm_network(state, n.text(), on, ctx);
        if (ImGui::IsItemHovered())
          ImGui::SetTooltip("Größer als /16: sehr viele Adressen je Suchlauf");
      }
    }
  }
  if (!any) {
    ImGui::SameLine();
    ui::colored(kDevicesMutedColor, "keine (keine Schnittstelle mit IPv4-Netz)");
  }
}

}  // namespace

void draw_devices_panel(DevicesState& state, GuiContext& ctx, WatchList* watch_list) {
  ui::strong("Geräte im Netz");
  draw_watch_row(state, ctx);
  draw_own_networks(state, ctx);
  if (const std::string problem = state.keeper->problem(); !problem.empty())
    ui::colored(kDevicesWarningColor, problem);
  refresh_device_rows(state);
  if (!state.baseline_line.empty()) ui::colored(kDevicesMutedColor, state.baseline_line);
  std::array<char, 128> filter{};
  std::copy_n(state.filter.begin(), std::min(state.filter.size(), filter.size() - 1),
              filter.begin());
  ImGui::SetNextItemWidth(ImGui::GetFontSize() * 16.0f);
  if (ImGui::InputTextWithHint("##filter", "Filter", filter.data(), filter.size()))
    state.filter = filter.data();
  ImGui::SameLine();
  ui::label(state.rows.size() == 1 ? std::string("1 Gerät")
                                   : std::to_string(state.rows.size()) + " Geräte");
  ui::space(4.0f);
  constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY |
                                     ImGuiTableFlags_Sortable | ImGuiTableFlags_Resizable |
                                     ImGuiTableFlags_SizingFixedFit;
  if (ImGui::BeginTable("devices", static_cast<int>(kDeviceHeaders.size()), kFlags,
                        ImVec2(0.0f, ImGui::GetContentRegionAvail().y))) {
    ImGui::TableSetupScrollFreeze(0, 1);
    for (const DeviceHeader& h : kDeviceHeaders)
      ImGui::TableSetupColumn(h.label, h.flags, h.width * ImGui::GetFontSize());
    ImGui::TableHeadersRow();
    take_sort_order(state);
    refresh_device_rows(state);
    draw_device_rows(state, ctx, watch_list);
    ImGui::EndTable();
  }
  draw_rename_popup(state, ctx);
}

}  // namespace selvaro
