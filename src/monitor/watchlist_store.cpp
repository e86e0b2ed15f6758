#include "monitor/watchlist_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/user_dirs.hpp"

namespace selvaro {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kVersion = 1;
// Far beyond any hand-made list; a larger file is not ours.
constexpr std::size_t kMaxFileSize = std::size_t{16} * 1024 * 1024;

struct FileText {
  std::string text;
  int error = 0;  // errno of the failed step; ENOENT: no file
};

FileText read_whole_file(const std::filesystem::path& path) {
  FileText result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = errno;
      break;
    }
    if (n == 0) break;
    result.text.append(buf, static_cast<std::size_t>(n));
    if (result.text.size() > kMaxFileSize) {
      result.error = EFBIG;
      break;
    }
  }
  ::close(fd);
  return result;
}

std::string error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

}  // namespace

std::string watchlist_json(const std::vector<WatchedHost>& hosts) {
  Json list = Json::array();
  for (const auto& h : hosts) list.push_back(Json{{"name", h.name}, {"ip", h.ip}, {"mac", h.mac}});
  const Json file{{"version", kVersion}, {"hosts", std::move(list)}};
  return file.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

ParsedWatchList parse_watchlist(std::string_view text) {
  const Json file = Json::parse(text, nullptr, false);
  if (file.is_discarded()) return {std::nullopt, "kein gültiges JSON"};
  if (!file.is_object()) return {std::nullopt, "kein JSON-Objekt"};
  if (const auto v = file.find("version");
      v != file.end() && (!v->is_number_integer() || v->get<int>() != kVersion))
    return {std::nullopt, "unbekannte Version"};
  const auto list = file.find("hosts");
  if (list == file.end() || !list->is_array()) return {std::nullopt, "keine Liste \"hosts\""};
  std::vector<WatchedHost> hosts;
  for (const auto& entry : *list) {
    const auto field = [&](const char* key) -> const Json* {
      if (!entry.is_object()) return nullptr;
      const auto it = entry.find(key);
      return it != entry.end() && it->is_string() ? &*it : nullptr;
    };
    const Json* name = field("name");
    const Json* ip = field("ip");
    const Json* mac = field("mac");
    if (!name || !ip || !mac)
      return {std::nullopt, "Eintrag " + std::to_string(hosts.size() + 1) + " unvollständig"};
    hosts.push_back({name->get<std::string>(), ip->get<std::string>(), mac->get<std::string>()});
  }
  return {std::move(hosts), {}};
}

std::optional<std::filesystem::path> watchlist_path_from_env() {
  const auto config = config_home_from_env();
  if (!config) return std::nullopt;
  return *config / "selvaro" / "watchlist.json";
}

std::vector<WatchedHost> WatchListStore::load() {
  load_problem_.clear();
  if (!file_) return {};
  const FileText file = read_whole_file(*file_);
  // No file there, nor the folder it would be in: nothing was saved yet.
  if (file.error == ENOENT || file.error == ENOTDIR) return {};
  const std::string name = file_->filename().string();
  if (file.error != 0) return set_aside(name + " nicht lesbar (" + error_text(file.error) + ")");
  auto parsed = parse_watchlist(file.text);
  if (!parsed.hosts) return set_aside(name + " beschädigt (" + parsed.error + ")");
  return std::move(*parsed.hosts);
}

std::vector<WatchedHost> WatchListStore::set_aside(const std::string& what) {
  const std::filesystem::path bad = file_->string() + ".bad";
  if (::rename(file_->c_str(), bad.c_str()) == 0) {
    load_problem_ =
        what + ": als " + bad.filename().string() + " beiseitegelegt, die Liste beginnt leer.";
  } else {
    // Whatever it holds stays as it is: nothing is saved over it.
    may_write_ = false;
    load_problem_ = what + ", nicht beiseitelegbar (" + error_text(errno) +
                    "): Änderungen werden nicht gespeichert.";
  }
  return {};
}

bool WatchListStore::save(const std::vector<WatchedHost>& hosts) {
  if (!file_ || !may_write_) return false;
  std::error_code error;
  // The folder only for the user: it holds which hosts they watch.
  if (::mkdir(file_->parent_path().c_str(), 0700) != 0 && errno != EEXIST) {
    std::filesystem::create_directories(file_->parent_path(), error);
    if (!error) ::chmod(file_->parent_path().c_str(), 0700);
  }
  if (!error) error = replace_file_atomically(*file_, watchlist_json(hosts), 0600);
  if (error) {
    save_problem_ = "Überwachungsliste nicht gespeichert (" + file_->string() + ": " +
                    error.message() + "), sie gilt nur bis zum Beenden.";
    return false;
  }
  save_problem_.clear();
  return true;
}

}  // namespace selvaro
