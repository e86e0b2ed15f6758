// The device list on disk, $XDG_STATE_HOME/selvaro/devices.json: each
// device's hardware address, addresses, names, maker, model, kind, when it
// was first and last seen, whether the user acknowledged it, and its last
// events. Private (0600 in a 0700 folder): it maps the user's network.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/device_book.hpp"

namespace selvaro {

// A file beyond this is no device list of ours: it is set aside unread.
inline constexpr std::size_t kMaxDevicesFileBytes = 32u << 20;

// {"version": 1, "baseline": true, "devices": [{"mac", "ipv4": [..], "ipv6": [..], "own_name",
// "name", "maker", "model", "kind", "first_seen", "last_seen", "known",
// "missed", "events": [{"time", "kind", "text", "warning"}, …]}, …]}
std::string devices_json(const std::vector<DeviceRecord>& devices, bool baseline_taken = true);
// The devices of a file's text, within the list's bounds (what is beyond is
// dropped, texts are cut, malformed addresses left out); null when the text
// is no device list. "baseline" missing: taken when the list holds devices.
struct ParsedDevices {
  std::vector<DeviceRecord> devices;
  bool baseline_taken = false;
};
std::optional<ParsedDevices> parse_devices(std::string_view text);

// <state folder>/selvaro/devices.json, null when no folder is known.
std::optional<std::filesystem::path> devices_path_from_env();

// Loads and saves the list at one path, with the last problem as a line for
// the tab. Without a path it keeps nothing. Blocks on the file: never on the
// window's thread.
class DevicesStore {
 public:
  explicit DevicesStore(std::optional<std::filesystem::path> file = std::nullopt)
      : file_(std::move(file)) {}

  // A missing file is an empty list. A damaged or oversized one is set aside
  // ("<name>.bad", ".bad.2", …) and the list starts empty; if even that
  // fails, later saves leave the file alone.
  std::vector<DeviceRecord> load();
  // Whether the last load found the list's baseline taken.
  bool baseline_taken() const { return baseline_taken_; }
  // Replaces the file atomically. False on failure; problem() then says why.
  bool save(const std::vector<DeviceRecord>& devices, bool baseline_taken = true);

  const std::string& problem() const {
    return save_problem_.empty() ? load_problem_ : save_problem_;
  }
  const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  std::vector<DeviceRecord> set_aside(const std::string& what);

  std::optional<std::filesystem::path> file_;
  bool may_write_ = true;
  bool baseline_taken_ = false;
  std::string load_problem_;
  std::string save_problem_;
};

}  // namespace selvaro
