#include "monitor/checks/web_fields.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "ui/widgets.hpp"

namespace selvaro {
namespace {

constexpr float kWebUrlWidth = 280.0f;
constexpr float kWebStatusWidth = 90.0f;
constexpr float kWebKeywordWidth = 140.0f;
constexpr float kWebWarnDaysWidth = 90.0f;
constexpr float kWebPinWidth = 560.0f;  // 95 characters: "AB:CD:…" in full

}  // namespace

void draw_web_fields(CheckInput& input) {
  // As typed: a URL or statuses the check cannot use are refused when the
  // host is added.
  ui::label("URL:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kWebUrlWidth);
  ImGui::InputText("##monitor_url", &input.target);
  ImGui::SameLine();
  ui::label("Status:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kWebStatusWidth);
  ImGui::InputText("##monitor_expect_status", &input.expect_status);
  // The keyword on a line of its own: one line would run past the window.
  ImGui::AlignTextToFramePadding();
  ui::label("Schlüsselwort:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kWebKeywordWidth);
  ImGui::InputText("##monitor_keyword", &input.keyword);
  ImGui::SameLine();
  ImGui::Checkbox("Schlüsselwort darf nicht vorkommen", &input.keyword_absent);
  draw_web_certificate_fields(input);
}

void draw_web_certificate_fields(CheckInput& input) {
  // The certificate's line: when to warn, and a certificate of one's own.
  ImGui::AlignTextToFramePadding();
  ui::label("Zertifikat-Warnung ab Tagen:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kWebWarnDaysWidth);
  ImGui::InputInt("##monitor_cert_warn_days", &input.cert_warn_days, 1, 7);
  ImGui::SameLine();
  ImGui::Checkbox("Eigenes Zertifikat anheften", &input.pin_certificate);
  if (!input.pin_certificate) return;
  // The pin on a line of its own, whole: the user compares what they trust.
  ImGui::AlignTextToFramePadding();
  ui::label("SHA-256:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kWebPinWidth);
  ImGui::InputText("##monitor_pin_sha256", &input.pin_sha256);
  ImGui::SameLine();
  if (ImGui::Button("Fingerabdruck übernehmen")) input.read_pin = true;
  if (!input.pin_note.empty()) ui::label(input.pin_note);
}

}  // namespace selvaro
