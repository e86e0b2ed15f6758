// How far the current scan run has come: hosts probed of the addresses the
// target expanded to, and since when it runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace selvaro {

// The most findings one run keeps. A finding takes about 180 bytes with its
// texts (more with a long host name), so a full list holds some 175 MB and
// an export of it about twice that again; a run that reaches the limit ends
// there, as if done. Without a bound a scan of 127.0.0.0/8 with ICMP would
// hold 16.7 million findings.
inline constexpr std::uint64_t kScanFindingsLimit = 1'000'000;

struct ScanProgress {
  std::uint64_t run_id = 0;            // the run these figures belong to
  std::optional<std::uint64_t> total;  // known once the target is expanded
  std::uint64_t probed = 0;            // hosts whose probing has ended
  std::chrono::steady_clock::time_point started{};
  bool findings_limit_reached = false;  // the run ended at its findings limit

  bool operator==(const ScanProgress&) const = default;
};

// 0..1 for the bar; 0 while the total is unknown or zero.
float progress_fraction(const ScanProgress& progress);
// "{probed} / {total} Hosts"; "…" stands for a total not yet known.
std::string progress_overlay(const ScanProgress& progress);
// "Laufzeit: mm:ss", or "Laufzeit: h:mm:ss" from one hour on.
std::string elapsed_text(std::chrono::steady_clock::duration elapsed);
// The scanner tab's line for a run that ended at `limit` findings, with the
// number in German notation ("1.000.000").
std::string findings_limit_text(std::uint64_t limit);

}  // namespace selvaro
