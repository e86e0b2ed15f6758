#include "monitor/monitor_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "core/unique_fd.hpp"
#include "core/write_all.hpp"
#include "platform/atomic_file.hpp"

namespace selvaro {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kLogName = "outages.jsonl";
constexpr const char* kFiguresName = "monitor_figures.json";
constexpr int kFiguresVersion = 1;
// Far beyond kMaxLines lines of a few hundred bytes; a larger file is not ours.
constexpr std::uintmax_t kMaxFileSize = std::uintmax_t{64} * 1024 * 1024;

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

std::string read_text(const std::filesystem::path& path, bool& too_big) {
  std::error_code error;
  too_big = std::filesystem::file_size(path, error) > kMaxFileSize && !error;
  if (too_big) return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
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

MonitorJournal::MonitorJournal(std::optional<std::filesystem::path> folder)
    : folder_(std::move(folder)) {}

std::optional<std::filesystem::path> MonitorJournal::log_file() const {
  if (!folder_) return std::nullopt;
  return *folder_ / kLogName;
}

void MonitorJournal::apply(const OutageEvent& event) {
  const auto open = open_.find(event.host);
  if (event.kind == OutageEvent::Kind::Down) {
    if (open != open_.end()) return;  // already open: the first start counts
    open_[event.host] = outages_.size();
    outages_.push_back({event.host, event.name, event.ip, {event.at_ms, std::nullopt, false}});
    return;
  }
  if (open == open_.end()) return;
  outages_[open->second].span.end_ms = event.at_ms;
  open_.erase(open);
}

void MonitorJournal::load(std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  outages_.clear();
  open_.clear();
  figures_.clear();
  load_problem_.clear();
  lines_in_file_ = 0;
  if (!folder_) return;

  bool too_big = false;
  const std::string text = read_text(*folder_ / kLogName, too_big);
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
    ++lines_in_file_;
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
      apply({OutageEvent::Kind::Down, id,
             name != j.end() && name->is_string() ? name->get<std::string>() : std::string(),
             ip != j.end() && ip->is_string() ? ip->get<std::string>() : std::string(), *down});
    }
    if (up) apply({OutageEvent::Kind::Up, id, {}, {}, *up});
    if (unknown) {
      if (const auto open = open_.find(id); open != open_.end()) {
        outages_[open->second].span.end_unknown = true;
        open_.erase(open);
      }
    }
  }
  if (too_big)
    load_problem_ = std::string("Ausfallprotokoll ") + kLogName + " zu groß, neu begonnen.";
  if (damaged > 0) {
    load_problem_ =
        std::string("Ausfallprotokoll ") + kLogName + ": " +
        (torn_tail && damaged == 1 ? std::string("unvollständige letzte Zeile")
                                   : std::to_string(damaged) + " beschädigte Zeile(n)") +
        " übersprungen.";
  }
  // A damaged line is dropped by rewriting the file, before anything is
  // appended after it.
  rewrite_ = damaged > 0 || too_big;
  // What the last run left open ended while nothing watched: its end is unknown.
  for (const auto& [id, index] : open_) {
    outages_[index].span.end_unknown = true;
    waiting_ += dump(Json{{"host", id}, {"unknown", now_ms}}) + "\n";
  }
  open_.clear();

  // The figures: the counts behind the availability and the last results.
  const std::filesystem::path figures_file = *folder_ / kFiguresName;
  const std::string figures_text = read_text(figures_file, too_big);
  if (figures_text.empty()) return;
  const Json j = Json::parse(figures_text, nullptr, false);
  const auto hosts = j.is_object() ? j.find("hosts") : Json::const_iterator{};
  if (!j.is_object() || int_member(j, "version") != kFiguresVersion || hosts == j.end() ||
      !hosts->is_array()) {
    // Kept for a look, never written over.
    std::error_code error;
    std::filesystem::rename(figures_file, figures_file.string() + ".bad-" + std::to_string(now_ms),
                            error);
    if (load_problem_.empty())
      load_problem_ = std::string(kFiguresName) + " beschädigt: Verfügbarkeit beginnt neu.";
    return;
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
    figures_[static_cast<std::uint64_t>(*id)] = kept;
  }
}

std::vector<OutageRecord> MonitorJournal::outages() const {
  std::lock_guard lock(mutex_);
  return outages_;
}

std::optional<KeptFigures> MonitorJournal::figures(std::uint64_t host) const {
  std::lock_guard lock(mutex_);
  const auto it = figures_.find(host);
  if (it == figures_.end()) return std::nullopt;
  return it->second;
}

std::string MonitorJournal::all_lines() const {
  std::string lines;
  for (const auto& r : outages_) lines += record_line(r);
  return lines;
}

void MonitorJournal::append(const std::vector<OutageEvent>& events) {
  std::lock_guard lock(mutex_);
  std::string lines = std::move(waiting_);
  waiting_.clear();
  for (const auto& e : events) {
    apply(e);
    lines += event_line(e);
  }
  if (lines.empty() && !rewrite_) return;
  write_locked(lines);
}

void MonitorJournal::write_locked(const std::string& lines) {
  if (!folder_) return;
  make_folder(*folder_);
  const std::filesystem::path file = *folder_ / kLogName;
  const std::size_t added = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
  if (rewrite_ || lines_in_file_ + added > kMaxLines) {
    // The oldest outages go; the open ones are among the newest.
    if (outages_.size() > kMaxOutages) {
      outages_.erase(outages_.begin(), outages_.end() - static_cast<std::ptrdiff_t>(kMaxOutages));
      open_.clear();
      for (std::size_t i = 0; i < outages_.size(); ++i) {
        const auto& span = outages_[i].span;
        if (!span.end_ms && !span.end_unknown) open_[outages_[i].host] = i;
      }
    }
    const std::string all = all_lines();
    if (const auto error = replace_file_atomically(file, all, 0600)) {
      write_problem_ = "Ausfallprotokoll nicht geschrieben (" + error.message() + ").";
      return;
    }
    rewrite_ = false;
    lines_in_file_ = outages_.size();
    write_problem_.clear();
    return;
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
    write_problem_ = "Ausfallprotokoll nicht geschrieben (" + error.message() + ").";
    rewrite_ = true;  // the next write puts the whole log down again
    return;
  }
  lines_in_file_ += added;
  write_problem_.clear();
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
                        {"recent", std::move(recent)}});
  }
  const std::string text = dump(Json{{"version", kFiguresVersion}, {"hosts", std::move(list)}});
  std::lock_guard lock(mutex_);
  make_folder(*folder_);
  if (const auto error = replace_file_atomically(*folder_ / kFiguresName, text + "\n", 0600))
    write_problem_ = std::string(kFiguresName) + " nicht geschrieben (" + error.message() + ").";
}

std::string MonitorJournal::problem() const {
  std::lock_guard lock(mutex_);
  return write_problem_.empty() ? load_problem_ : write_problem_;
}

}  // namespace selvaro
