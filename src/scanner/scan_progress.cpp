#include "scanner/scan_progress.hpp"

#include <algorithm>
#include <cstdio>

namespace selvaro {

float progress_fraction(const ScanProgress& progress) {
  if (!progress.total || *progress.total == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(progress.probed) /
                            static_cast<double>(*progress.total));
}

std::string progress_overlay(const ScanProgress& progress) {
  if (const std::uint64_t n = progress.awaiting_confirmation; n > 0) {
    return "Warte auf Bestätigung von " + std::to_string(n) + (n == 1 ? " Gerät" : " Geräten") +
           " durch den Kernel …";
  }
  if (const std::uint64_t n = progress.awaiting_names; n > 0) {
    return "Warte auf die Namen von " + std::to_string(n) + (n == 1 ? " Gerät" : " Geräten") + " …";
  }
  return std::to_string(progress.probed) + " / " +
         (progress.total ? std::to_string(*progress.total) : std::string("…")) + " Hosts";
}

std::string link_discovery_text(const LinkDiscoveryNote& note) {
  std::string text = "IPv6-Erkennung auf " + note.interface;
  if (!note.addresses) return text + " …";
  const std::uint64_t n = *note.addresses;
  text += ": " + std::to_string(n) + (n == 1 ? " Adresse" : " Adressen");
  return text;
}

std::string elapsed_text(std::chrono::steady_clock::duration elapsed) {
  using namespace std::chrono;
  const auto total = duration_cast<seconds>(elapsed).count();
  const long long s = total < 0 ? 0 : total;
  char text[64];
  if (s < 3600) {
    std::snprintf(text, sizeof text, "Laufzeit: %02lld:%02lld", s / 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "Laufzeit: %lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  }
  return text;
}

namespace {

// German digit groups: "1.000.000"; from five digits on when `from_five`,
// as "2048" reads better without.
std::string grouped(std::uint64_t n, bool from_five = false) {
  std::string digits = std::to_string(n);
  if (from_five && digits.size() < 5) return digits;
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

std::string counted(std::uint64_t n, const char* one, const char* many) {
  return grouped(n, true) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string duration_text(std::chrono::steady_clock::duration duration) {
  using namespace std::chrono;
  const long long tenths =
      std::max<long long>(duration_cast<milliseconds>(duration).count() + 50, 0) / 100;
  if (tenths < 600) return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " s";
  const long long s = tenths / 10;
  if (s < 3600) return std::to_string(s / 60) + " Min. " + std::to_string(s % 60) + " s";
  return std::to_string(s / 3600) + " Std. " + std::to_string(s / 60 % 60) + " Min.";
}

std::string end_line_text(const ScanEnd& end) {
  const char* const head = end.out_of_descriptors
                               ? "Scan abgebrochen (keine freien Dateideskriptoren): "
                           : end.cancelled ? "Scan abgebrochen: "
                                           : "Scan beendet: ";
  return std::string(head) + counted(end.probed, "Host", "Hosts") + ", " +
         counted(end.findings, "Fund", "Funde") + " in " + duration_text(end.duration);
}

std::string findings_limit_text(std::uint64_t limit) {
  return "Höchstzahl von " + grouped(limit) +
         " Funden erreicht – der Scan wurde beendet, weitere Funde werden nicht erfasst.";
}

}  // namespace selvaro
