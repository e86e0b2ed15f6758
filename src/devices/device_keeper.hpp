// The device list of a window or a command-line run: the book behind a lock,
// its file, the maker registry, and who is told of alerts. Merges run on
// whichever background thread brings the sightings; the window reads the
// book under its lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/host_sighting.hpp"
#include "core/shared.hpp"
#include "devices/device_book.hpp"
#include "devices/devices_store.hpp"
#include "net/mac_address.hpp"

namespace selvaro {

inline constexpr std::size_t kMaxConfirmedNetworks = 16;

// The watch's settings, kept in $XDG_CONFIG_HOME/selvaro/device-watch.json.
struct DeviceWatchSettings {
  bool watching = false;      // "Netz beobachten"
  int every_minutes = 10;     // between the watch's scans
  bool random_alerts = true;  // new devices with random hardware addresses
  bool vanished_alerts = false;
  int vanished_after = 3;  // missed scans
  // Networks larger than a /16 the user asked to watch all the same.
  std::vector<std::string> confirmed_networks;

  bool operator==(const DeviceWatchSettings&) const = default;
};

std::string watch_settings_json(const DeviceWatchSettings& settings);
// Out-of-range fields fall back to their defaults.
DeviceWatchSettings parse_watch_settings(std::string_view text);
std::optional<std::filesystem::path> watch_settings_path_from_env();
// A missing or damaged file gives the defaults; a damaged one is set aside.
DeviceWatchSettings load_watch_settings(const std::optional<std::filesystem::path>& file);
bool save_watch_settings(const std::optional<std::filesystem::path>& file,
                         const DeviceWatchSettings& settings);

class DeviceKeeper {
 public:
  // Posts one alert (blocking is fine: merges run off the window's thread).
  using Notifier = std::function<void(const DeviceAlert&)>;

  DeviceKeeper(DevicesStore store, Notifier notify);

  // Reads the file (at start).
  void load();

  // Merges the sightings of a scan (else of neighbour events) and tells the
  // alerts when the watch is on; writes the file after a scan, and after
  // events when the list changed beyond the times of its sightings. Any
  // thread but the window's: it may read the maker registry and write the
  // file.
  struct Merged {
    std::vector<DeviceAlert> alerts;
    // Beyond the times of the sightings: a device, an address or an event
    // came, so the tab has something new to show.
    bool changed = false;
  };
  Merged merge(std::span<const HostSighting> seen, bool from_scan = true);
  // After a watch scan of `network`: counts the misses, tells the vanished.
  std::vector<DeviceAlert> missed(std::string_view network, std::span<const HostSighting> seen);

  // Writes the list as it is now. Any thread but the window's.
  void save();

  Shared<DeviceBook> book = make_shared_value<DeviceBook>();
  Shared<DeviceWatchSettings> settings = make_shared_value<DeviceWatchSettings>();
  // The default gateway's address as the watch last found it.
  Shared<std::string> gateway = make_shared_value<std::string>();

  // The file's problem line, empty when there is none.
  std::string problem() const;

 private:
  void tell(const std::vector<DeviceAlert>& alerts) const;
  std::vector<HostSighting> others(std::span<const HostSighting> seen);
  const MacVendors* vendors();

  Notifier notify_;
  InterfaceTable interfaces_;
  mutable std::mutex file_mutex_;  // one reader or writer of the file
  DevicesStore store_;
  std::string problem_;
  std::mutex vendors_mutex_;
  std::shared_ptr<const MacVendors> vendors_;
};

}  // namespace selvaro
