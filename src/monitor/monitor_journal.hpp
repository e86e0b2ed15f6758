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
// Both files are read without trusting what lies at the path: a log that is
// no regular file, too large or unreadable is set aside as outages.jsonl.bad
// (.bad.2, …) and begun anew.
//
// monitor_figures.json holds the counts behind the availability figures and
// the last results of each host; it is replaced whole, now and then and when
// the loop ends, so a crash loses at most the checks since the last write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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
  LatencyBand band;
};

class MonitorJournal {
 public:
  static constexpr std::size_t kMaxOutages = 2000;
  // Lines the file may grow to before it is rewritten with the last kMaxOutages.
  static constexpr std::size_t kMaxLines = 3 * kMaxOutages;

  // `folder`: where the files live; null keeps nothing. `before_write`
  // runs on the writing thread before each write to disk (tests hold a
  // write there).
  explicit MonitorJournal(std::optional<std::filesystem::path> folder = std::nullopt,
                          std::function<void()> before_write = {});

  // At start, before the loop runs: reads both files. Outages left open by
  // the last run are closed as unknown (written with the first append).
  void load(std::int64_t now_ms);
  // The outages read, oldest first.
  std::vector<OutageRecord> outages() const;
  std::optional<KeptFigures> figures(std::uint64_t host) const;
  // The highest host identity among the outages and figures read; 0: none.
  // A host added later gets a higher one, so that it never shows what an
  // earlier one left here.
  std::uint64_t highest_host() const;

  // Appends the events, one line each, and flushes them to disk; also writes
  // what load() left waiting. Blocking: never on the GUI thread.
  void append(const std::vector<OutageEvent>& events);
  // Replaces the figures file with those of `hosts`. Blocking.
  void save_figures(const std::vector<MonitoredHost>& hosts);

  // The problem to show, empty when there is none; a damaged log is named
  // until the next start. Never waits for a write under way: the window asks
  // every frame.
  std::string problem() const;

  std::optional<std::filesystem::path> log_file() const;

 private:
  // The outages in order, and where each host's open one is.
  struct Log {
    std::vector<OutageRecord> outages;
    std::unordered_map<std::uint64_t, std::size_t> open;  // host -> index in outages

    void apply(const OutageEvent& event);
    // Drops the oldest beyond `max`; the open ones are among the newest.
    void keep_last(std::size_t max);
  };
  struct Read;
  Read read_files(std::int64_t now_ms) const;
  // Writes `lines`, or the whole log when `whole` holds it; the problem, if any.
  std::string write_log(const std::string& lines, const std::optional<std::string>& whole);

  const std::optional<std::filesystem::path> folder_;
  const std::function<void()> before_write_;

  // The writers (load, append, save_figures) one at a time, across their
  // disk work. Nothing the window reads takes it.
  std::mutex write_mutex_;
  std::string waiting_;   // lines to write with the next append
  bool rewrite_ = false;  // the file gets rewritten whole (damage, cap)
  std::size_t lines_in_file_ = 0;

  // What readers see; held only for a copy or an update, never across a disk access.
  mutable std::mutex mutex_;
  Log log_;
  std::unordered_map<std::uint64_t, KeptFigures> figures_;
  std::string load_problem_;
  std::string write_problem_;
};

// <state folder>/selvaro: $XDG_STATE_HOME when it is an absolute path, else
// $HOME/.local/state; null when neither is known.
std::optional<std::filesystem::path> monitor_state_folder_from_env();

}  // namespace selvaro
