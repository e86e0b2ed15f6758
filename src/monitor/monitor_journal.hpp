// What the monitor keeps between runs in $XDG_STATE_HOME/selvaro/: the log of
// outages and the counted figures of each host.
//
// outages.jsonl holds one JSON object per line, appended and flushed to disk
// per cycle's events, so that a crash loses at most the lines being written:
//   {"host":7,"name":"Drucker","ip":"198.18.0.2","down":1767000000000}   an outage began
//   {"host":7,"up":1767000725000}                                          it ended
//   {"host":7,"unknown":1767000900000}   the program ended during it: its end is unknown
// (times in ms since the epoch). A rewrite keeps the last kMaxOutages outages,
// a closed one as a single line with both "down" and "up" (or "unknown").
//
// monitor_figures.json holds the counts behind the availability figures and
// the last results of each host; it is replaced whole, now and then and when
// the loop ends, so a crash loses at most the checks since the last write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "monitor/monitored_host.hpp"

namespace selvaro {

struct OutageRecord {
  std::uint64_t host = 0;
  std::string name;
  std::string ip;
  OutageSpan span;

  bool operator==(const OutageRecord&) const = default;
};

struct OutageEvent {
  enum class Kind : std::uint8_t { Down, Up };
  Kind kind = Kind::Down;
  std::uint64_t host = 0;
  std::string name;  // Down only
  std::string ip;    // Down only
  std::int64_t at_ms = 0;
};

// The figures kept for one host between runs.
struct KeptFigures {
  AvailabilityCounts counts;
  LatencyHistory history;
};

class MonitorJournal {
 public:
  static constexpr std::size_t kMaxOutages = 2000;
  // Lines the file may grow to before it is rewritten with the last kMaxOutages.
  static constexpr std::size_t kMaxLines = 3 * kMaxOutages;

  // `folder`: where the files live; nothing keeps nothing.
  explicit MonitorJournal(std::optional<std::filesystem::path> folder = std::nullopt);

  // At start, before the loop runs: reads both files. Outages left open by
  // the last run are closed as unknown (written with the first append).
  void load(std::int64_t now_ms);
  // The outages read, oldest first.
  std::vector<OutageRecord> outages() const;
  std::optional<KeptFigures> figures(std::uint64_t host) const;

  // Appends the events, one line each, and flushes them to disk; also writes
  // what load() left waiting. Blocking: never on the GUI thread.
  void append(const std::vector<OutageEvent>& events);
  // Replaces the figures file with those of `hosts`. Blocking.
  void save_figures(const std::vector<MonitoredHost>& hosts);

  // The problem to show, empty when there is none; a damaged log is named
  // until the next start.
  std::string problem() const;

  std::optional<std::filesystem::path> log_file() const;

 private:
  void apply(const OutageEvent& event);
  std::string all_lines() const;
  void write_locked(const std::string& lines);

  std::optional<std::filesystem::path> folder_;
  mutable std::mutex mutex_;
  std::vector<OutageRecord> outages_;
  std::unordered_map<std::uint64_t, std::size_t> open_;  // host -> index in outages_
  std::unordered_map<std::uint64_t, KeptFigures> figures_;
  std::string waiting_;   // lines to write with the next append
  bool rewrite_ = false;  // the file gets rewritten whole (damage, cap)
  std::size_t lines_in_file_ = 0;
  std::string load_problem_;
  std::string write_problem_;
};

// <state folder>/selvaro: $XDG_STATE_HOME when it is an absolute path, else
// $HOME/.local/state; nothing when neither is known.
std::optional<std::filesystem::path> monitor_state_folder_from_env();

}  // namespace selvaro
