#include "devices/devices_store.hpp"

#include <sys/stat.h>

#include <asio/ip/address.hpp>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/utf8.hpp"
#include "net/mac_address.hpp"
#include "platform/atomic_file.hpp"
#include "platform/kept_file.hpp"
#include "platform/user_dirs.hpp"

namespace selvaro {
namespace {

constexpr std::size_t kMaxKeptTextBytes = 255;

const char* event_kind_id(DeviceEvent::Kind kind) {
  switch (kind) {
    case DeviceEvent::Kind::Joined:
      return "joined";
    case DeviceEvent::Kind::HardwareChanged:
      return "hardware_changed";
    case DeviceEvent::Kind::Flipping:
      return "flipping";
    case DeviceEvent::Kind::Vanished:
      return "vanished";
    case DeviceEvent::Kind::Returned:
      return "returned";
  }
  return "joined";
}

std::optional<DeviceEvent::Kind> event_kind_of(std::string_view id) {
  for (auto kind :
       {DeviceEvent::Kind::Joined, DeviceEvent::Kind::HardwareChanged, DeviceEvent::Kind::Flipping,
        DeviceEvent::Kind::Vanished, DeviceEvent::Kind::Returned})
    if (id == event_kind_id(kind)) return kind;
  return std::nullopt;
}

// A text of the file as the list keeps it: checked UTF-8, within its bound.
std::string kept_text(const nlohmann::json& entry, const char* key,
                      std::size_t max = kMaxKeptTextBytes) {
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_string()) return {};
  std::string text = sanitize_utf8(found->get_ref<const std::string&>());
  text.resize(utf8_cut(text, max));
  return text;
}

std::int64_t kept_number(const nlohmann::json& entry, const char* key) {
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_number_integer()) return 0;
  return found->get<std::int64_t>();
}

std::vector<std::string> kept_addresses(const nlohmann::json& entry, const char* key, bool v6) {
  std::vector<std::string> out;
  const auto found = entry.find(key);
  if (found == entry.end() || !found->is_array()) return out;
  for (const auto& item : *found) {
    if (out.size() >= kMaxDeviceAddresses) break;
    if (!item.is_string()) continue;
    asio::error_code error;
    const auto address = asio::ip::make_address(item.get_ref<const std::string&>(), error);
    if (error || address.is_v6() != v6) continue;
    out.push_back(address.to_string());
  }
  return out;
}

std::optional<DeviceRecord> device_of(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  DeviceRecord device;
  const std::string mac = kept_text(entry, "mac");
  if (!mac.empty()) {
    const auto bytes = parse_mac(mac);
    if (!bytes || !is_device_mac(mac)) return std::nullopt;
    device.mac = format_mac(*bytes);
  }
  device.ipv4 = kept_addresses(entry, "ipv4", false);
  device.ipv6 = kept_addresses(entry, "ipv6", true);
  if (device.mac.empty() && device.ipv4.empty() && device.ipv6.empty()) return std::nullopt;
  device.own_name = kept_text(entry, "own_name", kMaxOwnNameBytes);
  device.name = kept_text(entry, "name");
  device.maker = kept_text(entry, "maker");
  device.model = kept_text(entry, "model");
  device.kind = kept_text(entry, "kind", 32);
  device.first_seen = kept_number(entry, "first_seen");
  device.last_seen = kept_number(entry, "last_seen");
  const auto known = entry.find("known");
  device.known = known != entry.end() && known->is_boolean() && known->get<bool>();
  device.missed = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(kept_number(entry, "missed"), 0, 1'000'000));
  const auto vanished = entry.find("vanished_said");
  device.vanished_said = vanished != entry.end() && vanished->is_boolean() && vanished->get<bool>();
  if (const auto events = entry.find("events"); events != entry.end() && events->is_array()) {
    for (const auto& e : *events) {
      if (!e.is_object()) continue;
      const auto kind = event_kind_of(kept_text(e, "kind", 32));
      if (!kind) continue;
      const auto warning = e.find("warning");
      device.events.push_back(
          {kept_number(e, "time"), *kind, kept_text(e, "text"),
           warning != e.end() && warning->is_boolean() && warning->get<bool>()});
    }
    if (device.events.size() > kMaxDeviceEvents)
      device.events.erase(device.events.begin(),
                          device.events.end() - static_cast<std::ptrdiff_t>(kMaxDeviceEvents));
  }
  return device;
}

}  // namespace

std::string devices_json(const std::vector<DeviceRecord>& devices, bool baseline_taken) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const DeviceRecord& d : devices) {
    nlohmann::ordered_json entry;
    entry["mac"] = d.mac;
    entry["ipv4"] = d.ipv4;
    entry["ipv6"] = d.ipv6;
    entry["own_name"] = d.own_name;
    entry["name"] = d.name;
    entry["maker"] = d.maker;
    entry["model"] = d.model;
    entry["kind"] = d.kind;
    entry["first_seen"] = d.first_seen;
    entry["last_seen"] = d.last_seen;
    entry["known"] = d.known;
    entry["missed"] = d.missed;
    entry["vanished_said"] = d.vanished_said;
    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    for (const DeviceEvent& e : d.events)
      events.push_back({{"time", e.time},
                        {"kind", event_kind_id(e.kind)},
                        {"text", e.text},
                        {"warning", e.warning}});
    entry["events"] = std::move(events);
    list.push_back(std::move(entry));
  }
  nlohmann::ordered_json file;
  file["version"] = 1;
  file["baseline"] = baseline_taken;
  file["devices"] = std::move(list);
  // Replaced, not thrown on: the texts are checked UTF-8 already.
  return file.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::optional<ParsedDevices> parse_devices(std::string_view text) {
  const auto root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  const auto list = root.find("devices");
  if (list == root.end() || !list->is_array()) return std::nullopt;
  std::vector<DeviceRecord> devices;
  for (const auto& entry : *list) {
    if (devices.size() >= kMaxDevices) break;
    if (auto device = device_of(entry)) devices.push_back(std::move(*device));
  }
  ParsedDevices parsed;
  const auto baseline = root.find("baseline");
  parsed.baseline_taken =
      baseline != root.end() && baseline->is_boolean() ? baseline->get<bool>() : !devices.empty();
  parsed.devices = std::move(devices);
  return parsed;
}

std::optional<std::filesystem::path> devices_path_from_env() {
  const auto state = state_home_from_env();
  if (!state) return std::nullopt;
  return *state / "selvaro" / "devices.json";
}

std::vector<DeviceRecord> DevicesStore::load() {
  load_problem_.clear();
  if (!file_) return {};
  const KeptFileText file = read_kept_file(*file_, kMaxDevicesFileBytes);
  if (file.error == ENOENT || file.error == ENOTDIR) return {};
  const std::string name = file_->filename().string();
  if (!file.problem.empty()) return set_aside(name + " nicht lesbar (" + file.problem + ")");
  if (file.error != 0) return set_aside(name + " nicht lesbar (" + errno_text(file.error) + ")");
  auto parsed = parse_devices(file.text);
  if (!parsed) return set_aside(name + " beschädigt");
  baseline_taken_ = parsed->baseline_taken;
  return std::move(parsed->devices);
}

std::vector<DeviceRecord> DevicesStore::set_aside(const std::string& what) {
  const SetAside aside = set_aside_file(*file_);
  if (aside.error == 0) {
    load_problem_ =
        what + ": als " + aside.to.filename().string() + " beiseitegelegt, die Liste beginnt leer.";
  } else {
    may_write_ = false;
    load_problem_ = what + ", nicht beiseitelegbar (" + errno_text(aside.error) +
                    "): Änderungen werden nicht gespeichert.";
  }
  return {};
}

bool DevicesStore::save(const std::vector<DeviceRecord>& devices, bool baseline_taken) {
  if (!file_ || !may_write_) return false;
  std::error_code error;
  if (::mkdir(file_->parent_path().c_str(), 0700) != 0 && errno != EEXIST) {
    std::filesystem::create_directories(file_->parent_path(), error);
    if (!error) ::chmod(file_->parent_path().c_str(), 0700);
  }
  if (!error) error = replace_file_atomically(*file_, devices_json(devices, baseline_taken), 0600);
  if (error) {
    save_problem_ = "Geräteliste nicht gespeichert (" + file_->string() + ": " + error.message() +
                    "), sie gilt nur bis zum Beenden.";
    return false;
  }
  save_problem_.clear();
  return true;
}

}  // namespace selvaro
