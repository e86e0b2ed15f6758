// The watch list on disk: name, address, hardware address, check and identity
// of each host and the list's retries, kept in
// $XDG_CONFIG_HOME/selvaro/watchlist.json between runs. States and latencies
// are not kept; the monitoring loop learns them anew.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/watch_target.hpp"

namespace selvaro {

// The file's text: {"version": 1, "retries": N, "next_id": N,
// "hosts": [{"name", "ip", "mac", <the check's fields>, "id"}, …]}. The check's
// fields are its kind's (ping/port: "port"); a kind other than ping/port also
// names itself in "check", so that a list of ping/port hosts reads the same
// in a program that knows no kinds. "next_id", the identity
// the next added host gets, is at least one past the highest in the list:
// a deleted host's identity is never given again, so that its outages and
// figures never turn up on another host.
std::string watchlist_json(const std::vector<WatchTarget>& hosts, std::uint32_t retries = 1,
                           std::uint64_t next_id = 0);

// The hosts of a file's text; null, with a reason, when it is not a watch list.
struct ParsedWatchList {
  std::optional<std::vector<WatchTarget>> hosts;
  std::string error;
  std::uint32_t retries = 1;  // failed cycles before an alert; 1 when not given
  std::uint64_t next_id = 0;  // the next identity to give; 0 when not given
};
ParsedWatchList parse_watchlist(std::string_view text);

// <config folder>/selvaro/watchlist.json, null when no folder is known.
std::optional<std::filesystem::path> watchlist_path_from_env();

// Loads and saves the list at one path and remembers the last problem, as a
// line of text for the monitor tab. Without a path it keeps nothing.
class WatchListStore {
 public:
  explicit WatchListStore(std::optional<std::filesystem::path> file = std::nullopt)
      : file_(std::move(file)) {}

  // A missing file is an empty list. A file that cannot be read or is no
  // watch list is renamed to "<name>.bad" and the list starts empty; if even
  // that fails, later saves leave the file alone.
  std::vector<WatchTarget> load();

  // Replaces the file atomically (mode 0600), creating the folder as needed.
  // False on failure; the problem then names it until a save succeeds.
  bool save(const std::vector<WatchTarget>& hosts, std::uint32_t retries = 1,
            std::uint64_t next_id = 0);
  // The retries the last load found (1 without a file).
  std::uint32_t retries() const { return retries_; }
  // The next identity the last load found (0: none kept).
  std::uint64_t next_id() const { return next_id_; }

  // The problem to show, empty when there is none: the failed save, else
  // what the load found.
  const std::string& problem() const {
    return save_problem_.empty() ? load_problem_ : save_problem_;
  }
  const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  std::vector<WatchTarget> set_aside(const std::string& what);

  std::optional<std::filesystem::path> file_;
  bool may_write_ = true;
  std::uint32_t retries_ = 1;
  std::uint64_t next_id_ = 0;
  std::string load_problem_;
  std::string save_problem_;
};

}  // namespace selvaro
