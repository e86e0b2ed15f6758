#include "monitor/watchlist_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>

#include "monitor/check_kinds.hpp"
#include "platform/atomic_file.hpp"
#include "platform/kept_file.hpp"
#include "platform/user_dirs.hpp"

namespace selvaro {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kWatchListVersion = 1;
// Far beyond any hand-made list; a larger file is not ours.
constexpr std::size_t kMaxWatchListSize = std::size_t{16} * 1024 * 1024;
// A list nests three deep; the bound leaves room for members a later version
// may add and stops a file of brackets long before it costs anything.
constexpr std::size_t kMaxWatchListDepth = 64;
// Failed cycles before an alert: beyond this a host would never be reported.
constexpr std::uint64_t kMaxWatchListRetries = 100;

// Reads a watch list event by event, in one pass and without building the
// document: the hosts, and the first reason the text is not a watch list.
// Later duplicate keys replace earlier ones, as in a parsed document.
class WatchListReader {
 public:
  using Number = Json::number_integer_t;
  using Unsigned = Json::number_unsigned_t;

  bool null() { return value(nullptr, nullptr, false); }
  bool boolean(bool b) { return value(b, nullptr, false); }
  bool number_integer(Number n) {
    return n >= 0 ? number_unsigned(static_cast<Unsigned>(n)) : value(n, nullptr, false);
  }
  bool number_unsigned(Unsigned n) {
    number_ = n;
    const bool ok = value(n, nullptr, n == kWatchListVersion);
    number_.reset();
    return ok;
  }
  bool number_float(Json::number_float_t x, const std::string&) { return value(x, nullptr, false); }
  bool string(std::string& text) { return value(nullptr, &text, false); }
  bool binary(Json::binary_t&) { return value(nullptr, nullptr, false); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    if (stack_.back() == Scope::Top) {
      top_key_ = std::move(name);
    } else if (stack_.back() == Scope::Entry) {
      entry_key_ = std::move(name);
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    invalid_ = true;
    return false;
  }

  ParsedWatchList result() {
    if (invalid_) return {std::nullopt, "kein gültiges JSON"};
    if (too_deep_) return {std::nullopt, "zu tief verschachtelt"};
    if (!object_) return {std::nullopt, "kein JSON-Objekt"};
    if (!version_ok_) return {std::nullopt, "unbekannte Version"};
    if (!hosts_) return {std::nullopt, "keine Liste \"hosts\""};
    if (first_incomplete_ != 0)
      return {std::nullopt, "Eintrag " + std::to_string(first_incomplete_) + " unvollständig"};
    if (!retries_ok_) return {std::nullopt, "ungültige Zahl \"retries\""};
    return {std::move(hosts_list_), {}, retries_, next_id_};
  }

 private:
  enum class Scope : std::uint8_t { Top, Hosts, Entry, Other };

  std::optional<std::string>* entry_field() {
    if (entry_key_ == "name") return &name_;
    if (entry_key_ == "ip") return &ip_;
    if (entry_key_ == "mac") return &mac_;
    return nullptr;
  }

  // A value that is not an object or an array: `scalar`, or `text` for a
  // string.
  bool value(Json scalar, std::string* text, bool is_version) {
    if (stack_.empty()) return true;  // a lone scalar: object_ stays false
    switch (stack_.back()) {
      case Scope::Top:
        if (top_key_ == "version") version_ok_ = is_version;
        if (top_key_ == "hosts") start_hosts(false);
        if (top_key_ == "retries") {
          retries_ok_ = number_ && *number_ >= 1 && *number_ <= kMaxWatchListRetries;
          if (retries_ok_) retries_ = static_cast<std::uint32_t>(*number_);
        }
        // Anything but a whole number counts as none kept: the list's
        // identities and the journal's give the next one then.
        if (top_key_ == "next_id") next_id_ = number_.value_or(0);
        break;
      case Scope::Hosts:
        entry_done(false);
        break;
      case Scope::Entry:
        if (auto* field = entry_field()) {
          *field = text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
        } else if (entry_key_ == "id") {
          id_ = number_.value_or(0);
        } else {
          // Anything else may be a field of the check; its kind reads it.
          check_fields_[entry_key_] = text ? Json(std::move(*text)) : std::move(scalar);
        }
        break;
      case Scope::Other:
        break;
    }
    return true;
  }

  bool open(bool is_object) {
    if (stack_.size() >= kMaxWatchListDepth) {
      too_deep_ = true;
      return false;  // ends the parse
    }
    Scope scope = Scope::Other;
    if (stack_.empty()) {
      object_ = is_object;
      if (is_object) scope = Scope::Top;
    } else {
      switch (stack_.back()) {
        case Scope::Top:
          if (top_key_ == "version") version_ok_ = false;
          if (top_key_ == "retries") retries_ok_ = false;
          if (top_key_ == "next_id") next_id_ = 0;
          if (top_key_ == "hosts") {
            start_hosts(!is_object);
            if (!is_object) scope = Scope::Hosts;
          }
          break;
        case Scope::Hosts:
          if (is_object) {
            scope = Scope::Entry;
            name_ = ip_ = mac_ = std::nullopt;
            check_fields_ = Json::object();
            id_ = 0;
            entry_key_.clear();
          } else {
            entry_done(false);
          }
          break;
        case Scope::Entry:
          if (auto* field = entry_field()) {
            *field = std::nullopt;
          } else if (entry_key_ != "id") {
            check_fields_[entry_key_] = nullptr;  // no field of any check
          }
          break;
        case Scope::Other:
          break;
      }
    }
    stack_.push_back(scope);
    return true;
  }

  bool close() {
    const Scope scope = stack_.back();
    stack_.pop_back();
    if (scope == Scope::Entry) {
      const bool named = name_ && ip_ && mac_;
      entry_done(named && read_check());
    }
    return true;
  }

  // The entry's check from its fields: a list without "check" is of the
  // kind every list had before kinds were kept.
  bool read_check() {
    check_ = CheckSpec{};
    if (const auto kind = check_fields_.find("check"); kind != check_fields_.end()) {
      if (!kind->is_string()) return false;
      check_.kind = kind->get<std::string>();
    }
    const CheckKind* kind = find_check_kind(check_.kind);
    return kind && kind->from_json(check_fields_, check_);
  }

  // A "hosts" member: the last one counts.
  void start_hosts(bool is_array) {
    hosts_ = is_array;
    hosts_list_.clear();
    entries_ = 0;
    first_incomplete_ = 0;
  }

  void entry_done(bool complete) {
    ++entries_;
    if (first_incomplete_ != 0) return;
    if (!complete) {
      first_incomplete_ = entries_;
      hosts_list_.clear();
      return;
    }
    hosts_list_.push_back({std::move(*name_), std::move(*ip_), std::move(*mac_), std::move(check_),
                           id_, certificate_notice_given()});
  }

  // The last certificate notice the entry keeps; anything unknown counts as
  // none given (at worst one is given again).
  CertificateNotice certificate_notice_given() const {
    const auto said = check_fields_.find("cert_notified");
    if (said == check_fields_.end() || !said->is_number_unsigned()) return CertificateNotice::None;
    const auto stage = said->get<Unsigned>();
    if (stage > static_cast<Unsigned>(kLastCertificateNotice)) return CertificateNotice::None;
    return static_cast<CertificateNotice>(stage);
  }

  std::vector<Scope> stack_;
  std::string top_key_;
  std::string entry_key_;
  std::optional<std::string> name_, ip_, mac_;
  std::optional<Unsigned> number_;      // the number being read, if it is a whole one
  Json check_fields_ = Json::object();  // the entry's other members, nested ones null
  CheckSpec check_;
  Unsigned id_ = 0;
  bool retries_ok_ = true;
  std::uint32_t retries_ = 1;
  Unsigned next_id_ = 0;
  bool invalid_ = false;
  bool too_deep_ = false;
  bool object_ = false;
  bool version_ok_ = true;  // no "version" member: the first one
  bool hosts_ = false;
  std::vector<WatchTarget> hosts_list_;
  std::size_t entries_ = 0;
  std::size_t first_incomplete_ = 0;  // 1-based; 0: none
};

}  // namespace

std::string watchlist_json(const std::vector<WatchTarget>& hosts, std::uint32_t retries,
                           std::uint64_t next_id) {
  Json list = Json::array();
  for (const auto& h : hosts) {
    Json entry{{"name", h.name}, {"ip", h.ip}, {"mac", h.mac}};
    // The default kind is not named: a list of such hosts reads the same in
    // a program that knows no kinds.
    if (h.check.kind != kDefaultCheckKind) entry["check"] = h.check.kind;
    if (const CheckKind* kind = find_check_kind(h.check.kind)) kind->to_json(h.check, entry);
    // Only once one was given: a list without notices reads as before.
    if (h.cert_notified != CertificateNotice::None)
      entry["cert_notified"] = static_cast<int>(h.cert_notified);
    entry["id"] = h.id;
    list.push_back(std::move(entry));
    next_id = std::max(next_id, h.id + 1);
  }
  const Json file{{"version", kWatchListVersion},
                  {"retries", retries},
                  {"next_id", std::max<std::uint64_t>(next_id, 1)},
                  {"hosts", std::move(list)}};
  return file.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

ParsedWatchList parse_watchlist(std::string_view text) {
  WatchListReader reader;
  Json::sax_parse(text.begin(), text.end(), &reader);
  return reader.result();
}

std::optional<std::filesystem::path> watchlist_path_from_env() {
  const auto config = config_home_from_env();
  if (!config) return std::nullopt;
  return *config / "selvaro" / "watchlist.json";
}

std::vector<WatchTarget> WatchListStore::load() {
  load_problem_.clear();
  if (!file_) return {};
  const KeptFileText file = read_kept_file(*file_, kMaxWatchListSize);
  // No file there, nor the folder it would be in: nothing was saved yet.
  if (file.error == ENOENT || file.error == ENOTDIR) return {};
  const std::string name = file_->filename().string();
  if (!file.problem.empty()) return set_aside(name + " nicht lesbar (" + file.problem + ")");
  if (file.error != 0) return set_aside(name + " nicht lesbar (" + errno_text(file.error) + ")");
  auto parsed = parse_watchlist(file.text);
  if (!parsed.hosts) return set_aside(name + " beschädigt (" + parsed.error + ")");
  retries_ = parsed.retries;
  next_id_ = parsed.next_id;
  return std::move(*parsed.hosts);
}

std::vector<WatchTarget> WatchListStore::set_aside(const std::string& what) {
  // Never over an earlier one: each may hold a list the user still wants.
  const SetAside aside = set_aside_file(*file_);
  const int error = aside.error;
  if (error == 0) {
    load_problem_ =
        what + ": als " + aside.to.filename().string() + " beiseitegelegt, die Liste beginnt leer.";
  } else {
    // Whatever it holds stays as it is: nothing is saved over it.
    may_write_ = false;
    load_problem_ = what + ", nicht beiseitelegbar (" + errno_text(error) +
                    "): Änderungen werden nicht gespeichert.";
  }
  return {};
}

bool WatchListStore::save(const std::vector<WatchTarget>& hosts, std::uint32_t retries,
                          std::uint64_t next_id) {
  if (!file_ || !may_write_) return false;
  std::error_code error;
  // The folder only for the user: it holds which hosts they watch.
  if (::mkdir(file_->parent_path().c_str(), 0700) != 0 && errno != EEXIST) {
    std::filesystem::create_directories(file_->parent_path(), error);
    if (!error) ::chmod(file_->parent_path().c_str(), 0700);
  }
  if (!error)
    error = replace_file_atomically(*file_, watchlist_json(hosts, retries, next_id), 0600);
  if (error) {
    save_problem_ = "Überwachungsliste nicht gespeichert (" + file_->string() + ": " +
                    error.message() + "), sie gilt nur bis zum Beenden.";
    return false;
  }
  save_problem_.clear();
  return true;
}

}  // namespace selvaro
