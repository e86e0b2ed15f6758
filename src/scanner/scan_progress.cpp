#include "scanner/scan_progress.hpp"

#include <cstdio>

namespace selvaro {

float progress_fraction(const ScanProgress& progress) {
  if (!progress.total || *progress.total == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(progress.probed) /
                            static_cast<double>(*progress.total));
}

std::string progress_overlay(const ScanProgress& progress) {
  return std::to_string(progress.probed) + " / " +
         (progress.total ? std::to_string(*progress.total) : std::string("…")) + " Hosts";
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

std::string findings_limit_text(std::uint64_t limit) {
  const std::string digits = std::to_string(limit);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
    grouped += digits[i];
  }
  return "Höchstzahl von " + grouped +
         " Funden erreicht – der Scan wurde beendet, weitere Funde werden nicht erfasst.";
}

}  // namespace selvaro
