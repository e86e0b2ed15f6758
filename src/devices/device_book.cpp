#include "devices/device_book.hpp"

#include <algorithm>
#include <asio/ip/address.hpp>
#include <asio/ip/network_v4.hpp>
#include <unordered_map>
#include <unordered_set>

#include "net/mac_address.hpp"
#include "net/mac_vendors.hpp"

namespace selvaro {
namespace {

// Lower case with colons, or empty for text that names no device.
std::string device_mac_text(std::string_view text) {
  const auto mac = parse_mac(text);
  if (!mac) return {};
  // Loopback's all-zero address and group addresses name no device.
  const bool zero = std::all_of(mac->begin(), mac->end(), [](std::uint8_t b) { return b == 0; });
  if (zero || ((*mac)[0] & 0x01) != 0) return {};
  return format_mac(*mac);
}

bool is_ipv6_text(std::string_view ip) {
  return ip.find(':') != std::string_view::npos;
}

// Puts `ip` first in `list`, once, within the bound.
void put_first(std::vector<std::string>& list, const std::string& ip) {
  const auto at = std::find(list.begin(), list.end(), ip);
  if (at != list.end()) list.erase(at);
  list.insert(list.begin(), ip);
  if (list.size() > kMaxDeviceAddresses) list.resize(kMaxDeviceAddresses);
}

bool drop_address(DeviceRecord& device, const std::string& ip) {
  auto& list = is_ipv6_text(ip) ? device.ipv6 : device.ipv4;
  const auto at = std::find(list.begin(), list.end(), ip);
  if (at == list.end()) return false;
  list.erase(at);
  return true;
}

void add_event(DeviceRecord& device, DeviceEvent event) {
  device.events.push_back(std::move(event));
  if (device.events.size() > kMaxDeviceEvents)
    device.events.erase(device.events.begin(),
                        device.events.end() - static_cast<std::ptrdiff_t>(kMaxDeviceEvents));
}

// "HP · drucker.local · 198.18.0.7 · aa:bb:…", the parts it has.
std::string new_device_body(const DeviceRecord& device, const std::string& ip) {
  std::string body;
  for (const std::string* part : {&device.maker, &device.name, &ip, &device.mac}) {
    if (part->empty()) continue;
    if (!body.empty()) body += " · ";
    body += *part;
  }
  if (device.random_mac()) body += " (zufällige Hardware-Adresse)";
  return body;
}

class BookIndex {
 public:
  BookIndex(const DeviceBook& book, std::size_t coming) {
    by_mac_.reserve(book.devices.size() + coming);
    by_address_.reserve(book.devices.size() + coming);
    for (std::size_t i = 0; i < book.devices.size(); ++i) add(book.devices[i], i);
  }
  void add(const DeviceRecord& device, std::size_t i) {
    if (!device.mac.empty()) by_mac_[device.mac] = i;
    for (const auto& ip : device.ipv4) by_address_[ip] = i;
    for (const auto& ip : device.ipv6) by_address_[ip] = i;
  }
  void set_address(const std::string& ip, std::size_t i) { by_address_[ip] = i; }
  std::optional<std::size_t> of_mac(const std::string& mac) const { return look(by_mac_, mac); }
  std::optional<std::size_t> of_address(const std::string& ip) const {
    return look(by_address_, ip);
  }

 private:
  static std::optional<std::size_t> look(const std::unordered_map<std::string, std::size_t>& map,
                                         const std::string& key) {
    const auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
  }
  std::unordered_map<std::string, std::size_t> by_mac_;
  std::unordered_map<std::string, std::size_t> by_address_;
};

class Merger {
 public:
  Merger(DeviceBook& book, const MergeRules& rules, std::size_t coming)
      : book_(book), rules_(rules), index_(book, coming), first_fill_(!book.baseline_taken) {
    book_.devices.reserve(book_.devices.size() + coming);
  }

  void take(const DeviceSighting& seen) {
    if (seen.ip.empty()) return;
    const std::string mac = device_mac_text(seen.mac);
    const auto holder = index_.of_address(seen.ip);
    created_ = false;
    std::size_t at = 0;
    if (mac.empty()) {
      // Known by address: whichever device holds it now.
      at = holder ? *holder : create("", seen.ip);
    } else if (const auto known = index_.of_mac(mac)) {
      at = *known;
    } else if (holder && book_.devices[*holder].mac.empty()) {
      // The same host seen before its hardware address was known.
      at = *holder;
      book_.devices[at].mac = mac;
      index_.add(book_.devices[at], at);
    } else {
      at = create(mac, seen.ip);
    }
    if (holder && *holder != at) hand_over(seen.ip, *holder, at);
    update(book_.devices[at], seen);
    if (created_) announce(book_.devices[at], seen.ip);
    index_.set_address(seen.ip, at);
    for (const auto& ip : seen.ipv6) {
      const auto other = index_.of_address(ip);
      if (other && *other != at) drop_address(book_.devices[*other], ip);
      index_.set_address(ip, at);
    }
  }

  // Within the bound: the devices seen longest ago go first, unless the user
  // acknowledged or named them.
  void bound() {
    // A device known only by an address that another one took is gone.
    std::erase_if(book_.devices, [](const DeviceRecord& d) {
      return d.mac.empty() && d.ipv4.empty() && d.ipv6.empty();
    });
    if (book_.devices.size() <= kMaxDevices) return;
    // Chosen by index, the records moved once.
    std::vector<std::size_t> order(book_.devices.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto& all = book_.devices;
    std::stable_sort(order.begin(), order.end(), [&all](std::size_t a, std::size_t b) {
      const bool ka = all[a].known || !all[a].own_name.empty();
      const bool kb = all[b].known || !all[b].own_name.empty();
      if (ka != kb) return ka;
      return all[a].last_seen > all[b].last_seen;
    });
    order.resize(kMaxDevices);
    std::sort(order.begin(), order.end());  // the list keeps its order
    std::vector<DeviceRecord> kept;
    kept.reserve(kMaxDevices);
    for (const std::size_t i : order) kept.push_back(std::move(book_.devices[i]));
    book_.devices = std::move(kept);
    if (book_.changes.size() > kMaxDevices) book_.changes.clear();
  }

  void finish(std::size_t seen_count) {
    // The first scan into the list is its baseline; what the kernel's
    // neighbour events brought before it is told by nobody either.
    if (first_fill_ && rules_.from_scan && seen_count > 0) {
      book_.baseline_taken = true;
      const std::size_t n = book_.devices.size();
      book_.baseline_line = n == 1 ? std::string("1 Gerät") : std::to_string(n) + " Geräte";
      book_.baseline_line += " erfasst — ab jetzt wird jedes neue gemeldet";
    }
    if (changed_ || seen_count > 0) ++book_.version;
    if (shown_ || first_fill_) ++book_.shown_changes;
  }

  std::vector<DeviceAlert> alerts;

 private:
  std::size_t create(const std::string& mac, const std::string& ip) {
    DeviceRecord device;
    device.mac = mac;
    device.first_seen = rules_.now;
    if (!mac.empty()) device.maker = maker_text(rules_.vendors, mac);
    const std::size_t at = book_.devices.size();
    book_.devices.push_back(std::move(device));
    DeviceRecord& added = book_.devices.back();
    if (mac.empty()) put_first(is_ipv6_text(ip) ? added.ipv6 : added.ipv4, ip);
    index_.add(added, at);
    added.events.push_back({rules_.now, DeviceEvent::Kind::Joined, "Neu im Netz: " + ip, false});
    created_ = true;
    changed_ = true;
    shown_ = true;
    return at;
  }

  void update(DeviceRecord& device, const DeviceSighting& seen) {
    const auto v4 = device.ipv4.empty() ? std::string() : device.ipv4.front();
    const std::size_t v6 = device.ipv6.size();
    put_first(is_ipv6_text(seen.ip) ? device.ipv6 : device.ipv4, seen.ip);
    for (const auto& ip : seen.ipv6) put_first(device.ipv6, ip);
    if (v6 != device.ipv6.size() || (!device.ipv4.empty() && device.ipv4.front() != v4))
      shown_ = true;
    const auto take = [this](std::string& field, const std::string& value) {
      if (value.empty() || field == value) return;
      field = value;
      shown_ = true;
    };
    take(device.name, seen.name);
    take(device.model, seen.model);
    take(device.kind, seen.kind);
    if (device.maker.empty()) take(device.maker, seen.maker);
    device.last_seen = rules_.now;
    device.missed = 0;
    if (device.vanished_said) {
      device.vanished_said = false;
      add_event(device, {rules_.now, DeviceEvent::Kind::Returned, "Wieder da: " + seen.ip, false});
      shown_ = true;
    }
    changed_ = true;
  }

  // After its sighting filled in its name and maker.
  void announce(const DeviceRecord& device, const std::string& ip) {
    if (first_fill_ || !rules_.alerts) return;
    if (device.random_mac() && !rules_.random_alerts) return;
    alerts.push_back({DeviceAlert::Kind::NewDevice, "Neues Gerät im Netz",
                      new_device_body(device, ip), false, device.id()});
  }

  // `ip` answers now with the hardware address of device `to`, not with that
  // of `from`, which held it.
  void hand_over(const std::string& ip, std::size_t from, std::size_t to) {
    DeviceRecord& old = book_.devices[from];
    drop_address(old, ip);
    shown_ = true;
    DeviceRecord& now = book_.devices[to];
    if (old.mac.empty() && !now.mac.empty()) {
      // The host known by this address alone was this device: what the user
      // gave it goes with it.
      if (now.own_name.empty()) now.own_name = old.own_name;
      now.known = now.known || old.known;
      now.first_seen = std::min(now.first_seen, old.first_seen);
    }
    if (old.mac.empty() || now.mac.empty()) return;
    AddressChanges& history = book_.changes[ip];
    if (history.flip_said && rules_.now - history.last_change > rules_.flip_window)
      history.flip_said = false;
    const auto recent = [&](const std::string& mac) {
      return std::any_of(history.macs.begin(), history.macs.end(), [&](const auto& m) {
        return m.first == mac && rules_.now - m.second <= rules_.flip_window;
      });
    };
    const bool flipping = recent(now.mac);
    for (const std::string* mac : {&old.mac, &now.mac}) {
      auto at = std::find_if(history.macs.begin(), history.macs.end(),
                             [&](const auto& m) { return m.first == *mac; });
      if (at == history.macs.end()) {
        history.macs.emplace_back(*mac, rules_.now);
        if (history.macs.size() > 4) history.macs.erase(history.macs.begin());
      } else {
        at->second = rules_.now;
      }
    }
    history.last_change = rules_.now;
    const bool gateway = !rules_.gateway.empty() && ip == rules_.gateway;
    std::string text;
    bool warning = gateway;
    DeviceAlert::Kind kind = DeviceAlert::Kind::HardwareChanged;
    if (flipping) {
      if (history.flip_said) return;  // once per episode, not on every flip
      history.flip_said = true;
      kind = DeviceAlert::Kind::Flipping;
      warning = true;
      text = ip;
      text += " wechselt zwischen ";
      text += old.mac;
      text += " und ";
      text += now.mac;
      text += " — möglicher ARP-Angriff";
    } else {
      text = ip;
      text += " antwortet jetzt mit ";
      text += now.mac;
      text += " statt ";
      text += old.mac;
      if (gateway) text += " — Standard-Gateway, möglicher ARP-Angriff";
    }
    add_event(now, {rules_.now,
                    flipping ? DeviceEvent::Kind::Flipping : DeviceEvent::Kind::HardwareChanged,
                    text, warning});
    if (rules_.alerts)
      alerts.push_back({kind, "Hardware-Adresse geändert", std::move(text), warning, now.id()});
  }

  DeviceBook& book_;
  const MergeRules& rules_;
  BookIndex index_;
  bool first_fill_;
  bool changed_ = false;
  bool created_ = false;
  bool shown_ = false;
};

}  // namespace

const std::string& DeviceRecord::id() const {
  if (!mac.empty()) return mac;
  if (!ipv4.empty()) return ipv4.front();
  if (!ipv6.empty()) return ipv6.front();
  return mac;
}

bool DeviceRecord::random_mac() const {
  const auto bytes = parse_mac(mac);
  return bytes && ((*bytes)[0] & 0x02) != 0;
}

const std::string& DeviceRecord::shown_name() const {
  if (!own_name.empty()) return own_name;
  if (!name.empty()) return name;
  return id();
}

std::vector<DeviceAlert> merge_sightings(DeviceBook& book, std::span<const DeviceSighting> seen,
                                         const MergeRules& rules) {
  Merger merger(book, rules, seen.size());
  for (const DeviceSighting& s : seen) merger.take(s);
  merger.bound();
  merger.finish(seen.size());
  return std::move(merger.alerts);
}

std::vector<DeviceAlert> count_missed(DeviceBook& book, std::string_view network,
                                      std::span<const DeviceSighting> seen, std::uint32_t limit,
                                      std::int64_t now) {
  std::vector<DeviceAlert> alerts;
  asio::error_code error;
  const auto net = asio::ip::make_network_v4(network, error);
  if (error) return alerts;
  std::unordered_set<std::string> found;
  for (const DeviceSighting& s : seen) found.insert(s.ip);
  const auto inside = [&](const std::string& ip) {
    asio::error_code bad;
    const auto address = asio::ip::make_address_v4(ip, bad);
    return !bad && asio::ip::network_v4(address, net.prefix_length()).network() == net.network();
  };
  for (DeviceRecord& device : book.devices) {
    const bool here = std::any_of(device.ipv4.begin(), device.ipv4.end(), inside);
    if (!here) continue;
    const bool seen_now = std::any_of(device.ipv4.begin(), device.ipv4.end(),
                                      [&](const std::string& ip) { return found.count(ip) > 0; });
    if (seen_now) continue;
    ++device.missed;
    if (limit == 0 || !device.known || device.vanished_said || device.missed < limit) continue;
    device.vanished_said = true;
    std::string body = device.shown_name();
    body += " (";
    body += device.ipv4.front();
    body += ") bei ";
    body += std::to_string(device.missed);
    body += " Suchläufen nicht gefunden";
    add_event(device, {now, DeviceEvent::Kind::Vanished, "Verschwunden", false});
    alerts.push_back(
        {DeviceAlert::Kind::Vanished, "Gerät verschwunden", std::move(body), false, device.id()});
  }
  ++book.version;
  return alerts;
}

DeviceRecord* find_device(DeviceBook& book, std::string_view id) {
  for (DeviceRecord& device : book.devices)
    if (device.id() == id) return &device;
  return nullptr;
}

const DeviceRecord* find_device(const DeviceBook& book, std::string_view id) {
  for (const DeviceRecord& device : book.devices)
    if (device.id() == id) return &device;
  return nullptr;
}

std::string own_name_of(const DeviceBook& book, std::string_view mac, std::string_view ip) {
  const std::string wanted = device_mac_text(mac);
  const DeviceRecord* by_ip = nullptr;
  for (const DeviceRecord& device : book.devices) {
    if (!wanted.empty() && device.mac == wanted) return device.own_name;
    if (!by_ip && device.mac.empty() &&
        std::find(device.ipv4.begin(), device.ipv4.end(), ip) != device.ipv4.end())
      by_ip = &device;
  }
  return by_ip ? by_ip->own_name : std::string{};
}

}  // namespace selvaro
