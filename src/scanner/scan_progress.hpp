// How far the current scan run has come: hosts probed of the addresses the
// target expanded to, and since when it runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace selvaro {

struct ScanProgress {
  std::uint64_t run_id = 0;            // the run these figures belong to
  std::optional<std::uint64_t> total;  // known once the target is expanded
  std::uint64_t probed = 0;            // hosts whose probing has ended
  std::chrono::steady_clock::time_point started{};

  bool operator==(const ScanProgress&) const = default;
};

// 0..1 for the bar; 0 while the total is unknown or zero.
float progress_fraction(const ScanProgress& progress);
// "{probed} / {total} Hosts"; "…" stands for a total not yet known.
std::string progress_overlay(const ScanProgress& progress);
// "Laufzeit: mm:ss", or "Laufzeit: h:mm:ss" from one hour on.
std::string elapsed_text(std::chrono::steady_clock::duration elapsed);

}  // namespace selvaro
