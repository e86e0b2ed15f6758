// How far the current scan run has come: hosts probed of the addresses the
// target expanded to, and since when it runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "scanner/scan_changes.hpp"

namespace selvaro {

// The most findings one run keeps. A finding takes about 180 bytes with its
// texts (more with a long host name), so a full list holds some 175 MB and
// an export of it about twice that again; a run that reaches the limit ends
// there, as if done. Without a bound a scan of 127.0.0.0/8 with ICMP would
// hold 16.7 million findings.
inline constexpr std::uint64_t kScanFindingsLimit = 1'000'000;

// Where a discovery of an IPv6 link stands.
struct LinkDiscoveryNote {
  std::string interface;
  std::optional<std::uint64_t> addresses;  // known once the echo's wait is over

  bool operator==(const LinkDiscoveryNote&) const = default;
};

struct ScanProgress {
  std::uint64_t run_id = 0;            // the run these figures belong to
  std::optional<std::uint64_t> total;  // known once the target is expanded
  std::uint64_t probed = 0;            // hosts whose probing has ended
  std::chrono::steady_clock::time_point started{};
  bool findings_limit_reached = false;  // the run ended at its findings limit
  // Hosts known only from an old neighbour entry whose re-probe by the
  // kernel the run waits for at its end; 0 otherwise.
  std::uint64_t awaiting_confirmation = 0;
  // Devices whose answers about themselves (names, models) the run waits
  // for at its end; 0 otherwise.
  std::uint64_t awaiting_names = 0;
  // The run's target is an IPv6 link, whose hosts are discovered first.
  std::optional<LinkDiscoveryNote> discovery = std::nullopt;

  bool operator==(const ScanProgress&) const = default;
};

// How a run ended, for the line that stays under the action row until the
// next start.
struct ScanEnd {
  bool cancelled = false;
  std::uint64_t probed = 0;  // hosts
  std::uint64_t findings = 0;
  std::chrono::steady_clock::duration duration{};
  std::int64_t time = 0;  // seconds since the epoch
  // Against the target's last run; only for a run that finished and had one.
  std::optional<ScanChanges> changes;
  // The run stopped because its probes found no free descriptor for too long.
  bool out_of_descriptors = false;
  // Why the target gave no address to probe (expand_target's line); the
  // run probed nothing and is neither compared nor kept.
  std::string target_problem;
};

// The comparison with the target's last run and the run's end; reset by each
// start, written by the run while nobody newer owns it.
struct ScanReport {
  std::uint64_t run_id = 0;
  // The last run's inventory, once loaded (null on a first scan): the
  // table marks what is new against it while findings arrive.
  std::shared_ptr<const PreviousScan> previous;
  std::optional<ScanEnd> end;
};

// "Scan beendet: 2048 Hosts, 2049 Funde in 1,1 s", "Scan abgebrochen: …",
// "Scan abgebrochen (keine freien Dateideskriptoren): …".
std::string end_line_text(const ScanEnd& end);
// "0,4 s", "12,0 s", "2 Min. 5 s", "1 Std. 2 Min.".
std::string duration_text(std::chrono::steady_clock::duration duration);

// 0..1 for the bar; 0 while the total is unknown or zero.
float progress_fraction(const ScanProgress& progress);
// "{probed} / {total} Hosts"; "…" stands for a total not yet known. While
// the run waits for the kernel's re-probes: "Warte auf Bestätigung von 2
// Geräten durch den Kernel …".
std::string progress_overlay(const ScanProgress& progress);
// "IPv6-Erkennung auf eth0 …" while it runs, then "IPv6-Erkennung auf eth0:
// 14 Adressen" ("1 Adresse").
std::string link_discovery_text(const LinkDiscoveryNote& note);
// "Laufzeit: mm:ss", or "Laufzeit: h:mm:ss" from one hour on.
std::string elapsed_text(std::chrono::steady_clock::duration elapsed);
// The scanner tab's line for a run that ended at `limit` findings, with the
// number in German notation ("1.000.000").
std::string findings_limit_text(std::uint64_t limit);

}  // namespace selvaro
