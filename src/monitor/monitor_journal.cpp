#include "monitor/monitor_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/unique_fd.hpp"
#include "core/write_all.hpp"
#include "monitor/band_json.hpp"
#include "platform/atomic_file.hpp"
#include "platform/kept_file.hpp"

namespace selvaro {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kLogName = "outages.jsonl";
constexpr const char* kFiguresName = "monitor_figures.json";
constexpr int kFiguresVersion = 1;
// Far beyond kMaxLines lines of a few hundred bytes; a larger file is not ours.
constexpr std::size_t kMaxJournalFileSize = std::size_t{64} * 1024 * 1024;

std::string dump(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string record_line(const OutageRecord& r) {
  Json j{{"host", r.host}, {"name", r.name}, {"ip", r.ip}, {"down", r.span.start_ms}};
  if (r.span.end_ms) j["up"] = *r.span.end_ms;
  if (r.span.end_unknown) j["unknown"] = r.span.start_ms;
  return dump(j) + "\n";
}

std::string event_line(const OutageEvent& e) {
  if (e.kind == OutageEvent::Kind::Down)
    return dump(Json{{"host", e.host}, {"name", e.name}, {"ip", e.ip}, {"down", e.at_ms}}) + "\n";
  return dump(Json{{"host", e.host}, {"up", e.at_ms}}) + "\n";
}

std::optional<std::int64_t> int_member(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<std::int64_t>();
}

// The text of a kept file, read without trusting what lies at the path (a
// FIFO there must not hold up the start): empty for a missing file, and a
// reason when it cannot be read whole.
struct FileText {
  std::string text;
  std::string unreadable;  // empty: read, or no file
};

FileText read_text(const std::filesystem::path& path) {
  KeptFileText file = read_kept_file(path, kMaxJournalFileSize);
  if (file.error == ENOENT || file.error == ENOTDIR) return {};
  if (!file.problem.empty()) return {{}, file.problem};
  if (file.error == EFBIG) return {{}, "zu groß"};
  if (file.error != 0) return {{}, errno_text(file.error)};
  return {std::move(file.text), {}};
}

void make_folder(const std::filesystem::path& folder) {
  // Only for the user: it says which hosts they watch and when those were down.
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error) ::chmod(folder.c_str(), 0700);
}

}  // namespace

std::optional<std::filesystem::path> monitor_state_folder_from_env() {
  if (const char* x = std::getenv("XDG_STATE_HOME"); x && x[0] == '/')
    return std::filesystem::path(x) / "selvaro";
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
    return std::filesystem::path(home) / ".local" / "state" / "selvaro";
  return std::nullopt;
}

MonitorJournal::MonitorJournal(std::optional<std::filesystem::path> folder,
                               std::function<void()> before_write)
    : folder_(std::move(folder)), before_write_(std::move(before_write)) {}

std::optional<std::filesystem::path> MonitorJournal::log_file() const {
  if (!folder_) return std::nullopt;
  return *folder_ / kLogName;
}

void MonitorJournal::Log::apply(const OutageEvent& event) {
  const auto found = open.find(event.host);
  if (event.kind == OutageEvent::Kind::Down) {
    if (found != open.end()) return;  // already open: the first start counts
    open[event.host] = outages.size();
    outages.push_back({event.host, event.name, event.ip, {event.at_ms, std::nullopt, false}});
    return;
  }
  if (found == open.end()) return;
  outages[found->second].span.end_ms = event.at_ms;
  open.erase(found);
}

void MonitorJournal::Log::keep_last(std::size_t max) {
  if (outages.size() <= max) return;
  outages.erase(outages.begin(), outages.end() - static_cast<std::ptrdiff_t>(max));
  open.clear();
  for (std::size_t i = 0; i < outages.size(); ++i) {
    const auto& span = outages[i].span;
    if (!span.end_ms && !span.end_unknown) open[outages[i].host] = i;
  }
}

// What load() found on disk, gathered before anything readers see changes.
struct MonitorJournal::Read {
  Log log;
  std::unordered_map<std::uint64_t, KeptFigures> figures;
  std::string problem;
  std::string waiting;
  bool rewrite = false;
  std::size_t lines = 0;
};

MonitorJournal::Read MonitorJournal::read_files(std::int64_t now_ms) const {
  Read read;
  const std::filesystem::path log_file = *folder_ / kLogName;
  const FileText log_text = read_text(log_file);
  if (!log_text.unreadable.empty()) {
    // Kept for a look, like the other kept files; the log begins anew.
    const SetAside aside = set_aside_file(log_file);
    read.problem = std::string("Ausfallprotokoll ") + kLogName + " nicht lesbar (" +
                   log_text.unreadable + ")" +
                   (aside.error == 0 ? ", als " + aside.to.filename().string() + " beiseitegelegt"
                                     : std::string()) +
                   ", neu begonnen.";
    // What could not be moved away is replaced whole by the next write.
    read.rewrite = aside.error != 0;
  }
  const std::string& text = log_text.text;
  std::size_t damaged = 0;
  bool torn_tail = false;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    const bool complete = end != std::string::npos;
    if (!complete) end = text.size();
    const Json j = Json::parse(text.begin() + static_cast<std::ptrdiff_t>(begin),
                               text.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
    begin = end + 1;
    ++read.lines;
    const auto host = j.is_object() ? int_member(j, "host") : std::nullopt;
    const auto down = host ? int_member(j, "down") : std::nullopt;
    const auto up = host ? int_member(j, "up") : std::nullopt;
    const auto unknown = host ? int_member(j, "unknown") : std::nullopt;
    if (!complete || !host || (!down && !up && !unknown)) {
      // Only a crash in the middle of a write leaves a line without its end.
      if (!complete) torn_tail = true;
      ++damaged;
      continue;
    }
    const auto id = static_cast<std::uint64_t>(*host);
    if (down) {
      const auto name = j.find("name"), ip = j.find("ip");
      read.log.apply(
          {OutageEvent::Kind::Down, id,
           name != j.end() && name->is_string() ? name->get<std::string>() : std::string(),
           ip != j.end() && ip->is_string() ? ip->get<std::string>() : std::string(), *down});
    }
    if (up) read.log.apply({OutageEvent::Kind::Up, id, {}, {}, *up});
    if (unknown) {
      if (const auto open = read.log.open.find(id); open != read.log.open.end()) {
        read.log.outages[open->second].span.end_unknown = true;
        read.log.open.erase(open);
      }
    }
  }
  if (damaged > 0) {
    read.problem = std::string("Ausfallprotokoll ") + kLogName + ": " +
                   (torn_tail && damaged == 1 ? std::string("unvollständige letzte Zeile")
                                              : std::to_string(damaged) + " beschädigte Zeile(n)") +
                   " übersprungen.";
  }
  // A damaged line is dropped by rewriting the file, before anything is
  // appended after it.
  read.rewrite = read.rewrite || damaged > 0;
  // What the last run left open ended while nothing watched: its end is unknown.
  for (const auto& [id, index] : read.log.open) {
    read.log.outages[index].span.end_unknown = true;
    read.waiting += dump(Json{{"host", id}, {"unknown", now_ms}}) + "\n";
  }
  read.log.open.clear();

  // The figures: the counts behind the availability and the last results.
  const std::filesystem::path figures_file = *folder_ / kFiguresName;
  const FileText figures_text = read_text(figures_file);
  if (figures_text.text.empty() && figures_text.unreadable.empty()) return read;
  const Json j = Json::parse(figures_text.text, nullptr, false);
  const auto hosts = j.is_object() ? j.find("hosts") : Json::const_iterator{};
  if (!j.is_object() || int_member(j, "version") != kFiguresVersion || hosts == j.end() ||
      !hosts->is_array()) {
    // Kept for a look, never written over.
    std::error_code error;
    std::filesystem::rename(figures_file, figures_file.string() + ".bad-" + std::to_string(now_ms),
                            error);
    if (read.problem.empty()) {
      read.problem =
          std::string(kFiguresName) +
          (figures_text.unreadable.empty() ? std::string(" beschädigt")
                                           : " nicht lesbar (" + figures_text.unreadable + ")") +
          ": Verfügbarkeit beginnt neu.";
    }
    return read;
  }
  for (const Json& h : *hosts) {
    const auto id = h.is_object() ? int_member(h, "id") : std::nullopt;
    if (!id) continue;
    KeptFigures kept;
    kept.counts.since_ms = int_member(h, "since").value_or(0);
    kept.counts.answered = static_cast<std::uint64_t>(int_member(h, "answered").value_or(0));
    kept.counts.checked = static_cast<std::uint64_t>(int_member(h, "checked").value_or(0));
    kept.counts.answered = std::min(kept.counts.answered, kept.counts.checked);
    if (const auto hours = h.find("hours"); hours != h.end() && hours->is_array()) {
      for (const Json& hour : *hours) {
        if (!hour.is_array() || hour.size() != 3 || !hour[0].is_number_integer() ||
            !hour[1].is_number_unsigned() || !hour[2].is_number_unsigned())
          continue;
        const auto index = hour[0].get<std::int64_t>();
        if (index < 0) continue;
        auto& slot =
            kept.counts.hours[static_cast<std::size_t>(index) % AvailabilityCounts::kHours];
        const auto checked = hour[2].get<std::uint32_t>();
        slot = {index, std::min(hour[1].get<std::uint32_t>(), checked), checked};
      }
    }
    if (const auto recent = h.find("recent"); recent != h.end() && recent->is_array()) {
      for (const Json& e : *recent) {
        kept.history.push(e.is_number_unsigned() ? LatencyHistory::Entry(std::chrono::microseconds(
                                                       e.get<std::int64_t>()))
                                                 : std::nullopt);
      }
    }
    // Files from before the band have none: it begins empty.
    if (const auto band = h.find("band"); band != h.end()) kept.band = band_from_json(*band);
    read.figures[static_cast<std::uint64_t>(*id)] = std::move(kept);
  }
  return read;
}

void MonitorJournal::load(std::int64_t now_ms) {
  const std::lock_guard writing(write_mutex_);
  Read read = folder_ ? read_files(now_ms) : Read{};
  waiting_ = std::move(read.waiting);
  rewrite_ = read.rewrite;
  lines_in_file_ = read.lines;
  const std::lock_guard lock(mutex_);
  log_ = std::move(read.log);
  figures_ = std::move(read.figures);
  load_problem_ = std::move(read.problem);
}

std::vector<OutageRecord> MonitorJournal::outages() const {
  const std::lock_guard lock(mutex_);
  return log_.outages;
}

std::optional<KeptFigures> MonitorJournal::figures(std::uint64_t host) const {
  const std::lock_guard lock(mutex_);
  const auto it = figures_.find(host);
  if (it == figures_.end()) return std::nullopt;
  return it->second;
}

std::uint64_t MonitorJournal::highest_host() const {
  const std::lock_guard lock(mutex_);
  std::uint64_t highest = 0;
  for (const auto& r : log_.outages) highest = std::max(highest, r.host);
  for (const auto& [id, kept] : figures_) highest = std::max(highest, id);
  return highest;
}

void MonitorJournal::append(const std::vector<OutageEvent>& events) {
  const std::lock_guard writing(write_mutex_);
  std::string lines = std::move(waiting_);
  waiting_.clear();
  std::vector<OutageRecord> kept;  // all of them, when the file is rewritten
  bool whole = false;
  {
    const std::lock_guard lock(mutex_);
    for (const auto& e : events) {
      log_.apply(e);
      lines += event_line(e);
    }
    if (!folder_ || (lines.empty() && !rewrite_)) return;
    const auto added = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
    whole = rewrite_ || lines_in_file_ + added > kMaxLines;
    if (whole) {
      log_.keep_last(kMaxOutages);
      kept = log_.outages;
    }
  }
  std::optional<std::string> all;
  if (whole) {
    all.emplace();
    for (const auto& r : kept) *all += record_line(r);
  }
  // The disk work, with nothing held that a reader waits for.
  std::string problem = write_log(lines, all);
  const std::lock_guard lock(mutex_);
  write_problem_ = std::move(problem);
}

std::string MonitorJournal::write_log(const std::string& lines,
                                      const std::optional<std::string>& whole) {
  make_folder(*folder_);
  if (before_write_) before_write_();
  const std::filesystem::path file = *folder_ / kLogName;
  if (whole) {
    if (const auto error = replace_file_atomically(file, *whole, 0600))
      return "Ausfallprotokoll nicht geschrieben (" + error.message() + ").";
    rewrite_ = false;
    lines_in_file_ = static_cast<std::size_t>(std::count(whole->begin(), whole->end(), '\n'));
    return {};
  }
  // One write per batch on an append-only descriptor: a crash leaves at most
  // the tail of this batch torn, which the next load skips.
  const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  std::error_code error;
  if (!fd) {
    error = {errno, std::generic_category()};
  } else {
    error = write_all(fd.get(), lines);
    if (!error && ::fdatasync(fd.get()) != 0) error = {errno, std::generic_category()};
  }
  if (error) {
    rewrite_ = true;  // the next write puts the whole log down again
    return "Ausfallprotokoll nicht geschrieben (" + error.message() + ").";
  }
  lines_in_file_ += static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
  return {};
}

void MonitorJournal::save_figures(const std::vector<MonitoredHost>& hosts) {
  if (!folder_) return;
  Json list = Json::array();
  for (const auto& h : hosts) {
    Json hours = Json::array();
    for (const auto& slot : h.counts.hours)
      if (slot.hour >= 0) hours.push_back(Json::array({slot.hour, slot.answered, slot.checked}));
    Json recent = Json::array();
    for (std::size_t i = 0; i < h.history.size(); ++i) {
      const auto e = h.history[i];
      recent.push_back(e ? Json(static_cast<std::uint64_t>(e->count())) : Json(nullptr));
    }
    list.push_back(Json{{"id", h.id},
                        {"since", h.counts.since_ms},
                        {"answered", h.counts.answered},
                        {"checked", h.counts.checked},
                        {"hours", std::move(hours)},
                        {"recent", std::move(recent)},
                        {"band", band_to_json(h.band.get())}});
  }
  const std::string text = dump(Json{{"version", kFiguresVersion}, {"hosts", std::move(list)}});
  const std::lock_guard writing(write_mutex_);
  make_folder(*folder_);
  if (before_write_) before_write_();
  const auto error = replace_file_atomically(*folder_ / kFiguresName, text + "\n", 0600);
  if (!error) return;
  const std::lock_guard lock(mutex_);
  write_problem_ = std::string(kFiguresName) + " nicht geschrieben (" + error.message() + ").";
}

std::string MonitorJournal::problem() const {
  const std::lock_guard lock(mutex_);
  return write_problem_.empty() ? load_problem_ : write_problem_;
}

}  // namespace selvaro
