#include "devices/device_keeper.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <asio/ip/address.hpp>
#include <asio/ip/network_v4.hpp>
#include <cerrno>
#include <ctime>
#include <nlohmann/json.hpp>

#include "net/mac_address.hpp"
#include "net/mac_vendors.hpp"
#include "platform/atomic_file.hpp"
#include "platform/kept_file.hpp"
#include "platform/user_dirs.hpp"

namespace selvaro {
namespace {

std::int64_t now_seconds() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

std::string watch_settings_json(const DeviceWatchSettings& s) {
  nlohmann::ordered_json file;
  file["version"] = 1;
  file["watching"] = s.watching;
  file["every_minutes"] = s.every_minutes;
  file["random_alerts"] = s.random_alerts;
  file["vanished_alerts"] = s.vanished_alerts;
  file["vanished_after"] = s.vanished_after;
  file["confirmed_networks"] = s.confirmed_networks;
  return file.dump(2) + "\n";
}

DeviceWatchSettings parse_watch_settings(std::string_view text) {
  DeviceWatchSettings s;
  const auto root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return s;
  const auto flag = [&](const char* key, bool& out) {
    const auto f = root.find(key);
    if (f != root.end() && f->is_boolean()) out = f->get<bool>();
  };
  const auto number = [&](const char* key, int& out, int low, int high) {
    const auto f = root.find(key);
    if (f != root.end() && f->is_number_integer()) {
      const auto v = f->get<std::int64_t>();
      if (v >= low && v <= high) out = static_cast<int>(v);
    }
  };
  flag("watching", s.watching);
  number("every_minutes", s.every_minutes, 1, 24 * 60);
  flag("random_alerts", s.random_alerts);
  flag("vanished_alerts", s.vanished_alerts);
  number("vanished_after", s.vanished_after, 1, 1000);
  if (const auto f = root.find("confirmed_networks"); f != root.end() && f->is_array()) {
    for (const auto& item : *f) {
      if (s.confirmed_networks.size() >= kMaxConfirmedNetworks) break;
      asio::error_code error;
      if (!item.is_string()) continue;
      const auto net = asio::ip::make_network_v4(item.get_ref<const std::string&>(), error);
      if (!error) s.confirmed_networks.push_back(net.canonical().to_string());
    }
  }
  return s;
}

std::optional<std::filesystem::path> watch_settings_path_from_env() {
  const auto config = config_home_from_env();
  if (!config) return std::nullopt;
  return *config / "selvaro" / "device-watch.json";
}

DeviceWatchSettings load_watch_settings(const std::optional<std::filesystem::path>& file) {
  if (!file) return {};
  const KeptFileText read = read_kept_file(*file, std::size_t{64} * 1024);
  if (read.error == ENOENT || read.error == ENOTDIR) return {};
  const auto root = nlohmann::json::parse(read.text, nullptr, false);
  if (read.error != 0 || !read.problem.empty() || root.is_discarded() || !root.is_object()) {
    set_aside_file(*file);
    return {};
  }
  return parse_watch_settings(read.text);
}

bool save_watch_settings(const std::optional<std::filesystem::path>& file,
                         const DeviceWatchSettings& settings) {
  if (!file) return false;
  std::error_code error;
  if (::mkdir(file->parent_path().c_str(), 0700) != 0 && errno != EEXIST)
    std::filesystem::create_directories(file->parent_path(), error);
  if (!error) error = replace_file_atomically(*file, watch_settings_json(settings), 0600);
  return !error;
}

DeviceKeeper::DeviceKeeper(DevicesStore store, Notifier notify)
    : notify_(std::move(notify)), store_(std::move(store)) {}

void DeviceKeeper::load() {
  std::vector<DeviceRecord> devices;
  bool baseline = false;
  {
    std::lock_guard lock(file_mutex_);
    devices = store_.load();
    baseline = store_.baseline_taken();
    problem_ = store_.problem();
  }
  book->with([&](DeviceBook& b) {
    b.devices = std::move(devices);
    b.baseline_taken = baseline;
    ++b.version;
  });
}

const MacVendors* DeviceKeeper::vendors() {
  std::lock_guard lock(vendors_mutex_);
  if (!vendors_)
    vendors_ = std::make_shared<const MacVendors>(MacVendors::load(ieee_data_folders()));
  return vendors_.get();
}

std::vector<HostSighting> DeviceKeeper::others(std::span<const HostSighting> seen) {
  std::vector<HostSighting> out;
  out.reserve(seen.size());
  for (const HostSighting& s : seen) {
    asio::error_code error;
    const auto address = asio::ip::make_address(s.ip, error);
    if (error) continue;
    // This machine's own addresses (whose hardware address changes with a
    // bridge's ports) are no device of the network.
    const InterfaceTable::Place place = interfaces_.locate(address);
    if (place.neighbour_ifindex == 0 && place.own_mac != kNoMacAddress) continue;
    out.push_back(s);
  }
  return out;
}

DeviceKeeper::Merged DeviceKeeper::merge(std::span<const HostSighting> seen, bool from_scan) {
  const std::vector<HostSighting> devices_seen = others(seen);
  const DeviceWatchSettings s = settings->copy();
  MergeRules rules;
  rules.now = now_seconds();
  rules.alerts = s.watching;
  rules.random_alerts = s.random_alerts;
  rules.gateway = gateway->copy();
  rules.vendors = vendors();
  rules.from_scan = from_scan;
  bool grew = false;
  auto alerts = book->with([&](DeviceBook& b) {
    const std::uint64_t before = b.shown_changes;
    auto out = merge_sightings(b, devices_seen, rules);
    grew = b.shown_changes != before;
    return out;
  });
  tell(alerts);
  if (from_scan || grew) save();
  return {std::move(alerts), grew};
}

std::vector<DeviceAlert> DeviceKeeper::missed(std::string_view network,
                                              std::span<const HostSighting> seen) {
  const DeviceWatchSettings s = settings->copy();
  const std::uint32_t limit = s.vanished_alerts ? static_cast<std::uint32_t>(s.vanished_after) : 0;
  auto alerts = book->with(
      [&](DeviceBook& b) { return count_missed(b, network, seen, limit, now_seconds()); });
  if (s.watching) tell(alerts);
  save();
  return alerts;
}

void DeviceKeeper::save() {
  const auto [devices, baseline] = book->with([](const DeviceBook& b) {
    return std::pair{b.devices, b.baseline_taken};
  });
  std::lock_guard lock(file_mutex_);
  store_.save(devices, baseline);
  problem_ = store_.problem();
}

std::string DeviceKeeper::problem() const {
  std::lock_guard lock(file_mutex_);
  return problem_;
}

void DeviceKeeper::tell(const std::vector<DeviceAlert>& alerts) const {
  if (!notify_) return;
  for (const DeviceAlert& alert : alerts) notify_(alert);
}

}  // namespace selvaro
