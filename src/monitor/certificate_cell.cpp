#include "monitor/certificate_cell.hpp"

#include <imgui.h>

#include "core/ascii.hpp"
#include "monitor/certificate_notices.hpp"
#include "monitor/check_kinds.hpp"
#include "monitor/checks/web.hpp"
#include "ui/widgets.hpp"

namespace selvaro {
namespace {

const ImVec4 kCertificateWarning(1.0f, 0.6f, 0.0f, 1.0f);
const ImVec4 kCertificateBad(1.0f, 0.0f, 0.0f, 1.0f);

std::string certificate_days_cell(std::int64_t days) {
  if (days < 1) return "< 1 Tag";
  if (days == 1) return "1 Tag";
  return std::to_string(days) + " Tage";
}

}  // namespace

CertificateCell certificate_cell(const MonitoredHost& host, std::int64_t now_ms) {
  CertificateCell cell;
  // Only an https check has a certificate to show.
  if (host.check.kind != kWebCheckKind || !ascii_istarts_with(host.check.target, "https:"))
    return cell;
  const bool untrusted = host.reason.code == CheckReason::Code::CertificateInvalid;
  if (untrusted) cell.tooltip.push_back(failure_text(host.reason));
  if (!host.certificate) {
    cell.text = "—";
    if (untrusted) cell.tone = CertificateCell::Tone::Bad;
    if (!host.check.pin_sha256.empty())
      cell.tooltip.push_back("Angeheftet: " + host.check.pin_sha256);
    if (cell.tooltip.empty()) cell.tooltip.emplace_back("Noch kein Zertifikat gesehen");
    return cell;
  }
  const LeafCertificate& certificate = *host.certificate;
  const std::int64_t days = certificate_days_left(certificate, now_ms);
  const bool expired = certificate.not_after * 1000 <= now_ms;
  cell.text = expired ? std::string("abgelaufen") : certificate_days_cell(days);
  if (expired || untrusted) {
    cell.tone = CertificateCell::Tone::Bad;
  } else if (days < host.check.cert_warn_days) {
    cell.tone = CertificateCell::Tone::Warning;
  }
  const std::string date = certificate_date_text(certificate.not_after);
  cell.tooltip.push_back(expired ? "Zertifikat abgelaufen am " + date
                                 : "Zertifikat gültig bis " + date);
  cell.tooltip.push_back("Warnung ab " + std::to_string(host.check.cert_warn_days) +
                         " Tagen vor Ablauf");
  cell.tooltip.push_back("SHA-256: " + certificate.sha256);
  if (!host.check.pin_sha256.empty()) {
    cell.tooltip.push_back(host.check.pin_sha256 == certificate.sha256
                               ? std::string("Angeheftet (Kette nicht geprüft)")
                               : "Angeheftet: " + host.check.pin_sha256);
  }
  return cell;
}

void draw_certificate_cell(const MonitoredHost& host, std::int64_t now_ms) {
  const CertificateCell cell = certificate_cell(host, now_ms);
  if (cell.text.empty()) return;
  switch (cell.tone) {
    case CertificateCell::Tone::Plain:
      ui::label(cell.text);
      break;
    case CertificateCell::Tone::Warning:
      ui::colored(kCertificateWarning, cell.text);
      break;
    case CertificateCell::Tone::Bad:
      ui::colored(kCertificateBad, cell.text);
      break;
  }
  if (!ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  for (const std::string& line : cell.tooltip) ui::label(line);
  ImGui::EndTooltip();
}

}  // namespace selvaro
