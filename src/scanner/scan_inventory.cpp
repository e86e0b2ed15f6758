#include "scanner/scan_inventory.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <utility>

#include "net/service_texts.hpp"
#include "scanner/finding_texts.hpp"

namespace selvaro {
namespace {

using Json = nlohmann::json;

constexpr int kVersion = 1;
// An inventory nests five deep (a host's services); anything deeper is not ours and is refused
// before it costs anything.
constexpr int kMaxDepth = 8;

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::vector<std::uint16_t> sorted_unique(std::vector<std::uint16_t> ports) {
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

// Runs of consecutive ports as [first, last] pairs: a full port range is
// one pair, not 65,535 numbers.
Json port_ranges(const std::vector<std::uint16_t>& ports) {
  Json out = Json::array();
  for (std::size_t i = 0; i < ports.size();) {
    std::size_t j = i;
    while (j + 1 < ports.size() && ports[j + 1] == ports[j] + 1) ++j;
    out.push_back(Json::array({ports[i], ports[j]}));
    i = j + 1;
  }
  return out;
}

std::optional<std::uint16_t> port_value(const Json& v) {
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v.get<std::uint64_t>());
}

std::optional<std::vector<std::uint16_t>> parse_ranges(const Json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<std::uint16_t> ports;
  for (const Json& pair : v) {
    if (!pair.is_array() || pair.size() != 2) return std::nullopt;
    const auto first = port_value(pair[0]), last = port_value(pair[1]);
    if (!first || !last || *first > *last) return std::nullopt;
    for (unsigned p = *first; p <= *last; ++p) ports.push_back(static_cast<std::uint16_t>(p));
  }
  return sorted_unique(std::move(ports));
}

std::optional<std::string> text_member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<bool> bool_member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// The optional device keys of a host; false when one is there but no text.
bool parse_device(const Json& v, InventoryHost& host) {
  for (const auto& [key, field] :
       {std::pair{"device_name", &host.device_name}, std::pair{"model", &host.model},
        std::pair{"kind", &host.kind}}) {
    if (!v.contains(key)) continue;
    auto text = text_member(v, key);
    if (!text) return false;
    *field = std::move(*text);
  }
  if (!v.contains("name_source")) return true;
  const auto text = text_member(v, "name_source");
  const auto source = text ? name_source_from_text(*text) : std::nullopt;
  if (!source) return false;
  host.name_source = *source;
  return true;
}

// A run's device facts come with its rows; the first row that has one gives it.
void take_device(InventoryHost& host, const DeviceIdentity& device) {
  if (host.device_name.empty()) {
    if (const DeviceName* name = best_own_name(device)) {
      host.device_name = name->name;
      host.name_source = name->source;
    }
  }
  if (host.model.empty()) host.model = device.model;
  if (host.kind.empty()) host.kind = device.kind;
}

// A kept service text is a cell's: anything longer is not ours.
constexpr std::size_t kMaxKeptServiceText = 256;

Json services_json(const std::vector<PortService>& services) {
  Json out = Json::array();
  for (const PortService& s : services) {
    Json entry = Json::array({s.port, s.text});
    if (s.cert_not_after) entry.push_back(*s.cert_not_after);
    out.push_back(std::move(entry));
  }
  return out;
}

// False when the key is there but is no list of services of the host's ports.
bool parse_services(const Json& v, InventoryHost& host) {
  const auto it = v.find("services");
  if (it == v.end()) return true;
  if (!it->is_array() || it->size() > host.ports.size()) return false;
  for (const Json& entry : *it) {
    if (!entry.is_array() || entry.size() < 2 || entry.size() > 3) return false;
    const auto port = port_value(entry[0]);
    if (!port || !std::binary_search(host.ports.begin(), host.ports.end(), *port) ||
        !entry[1].is_string() ||
        entry[1].get_ref<const std::string&>().size() > kMaxKeptServiceText)
      return false;
    if (!host.services.empty() && host.services.back().port >= *port) return false;
    PortService service{*port, entry[1].get<std::string>()};
    if (entry.size() == 3) {
      if (!entry[2].is_number_integer()) return false;
      service.cert_not_after = entry[2].get<std::int64_t>();
    }
    host.services.push_back(std::move(service));
  }
  return true;
}

// The service of an open-port row worth keeping; null when it said nothing.
std::optional<PortService> port_service(const ScanResult& f) {
  if (!f.service) return std::nullopt;
  PortService kept{f.port, service_kept_text(*f.service)};
  if (f.service->tls) kept.cert_not_after = f.service->tls->not_after;
  if (kept.text.empty() && !kept.cert_not_after) return std::nullopt;
  return kept;
}

std::optional<InventoryHost> parse_host(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  InventoryHost host;
  auto ip = text_member(v, "ip"), mac = text_member(v, "mac"), name = text_member(v, "name");
  const auto echo = bool_member(v, "echo");
  const auto ports = v.find("ports");
  if (!ip || !mac || !name || !echo || ports == v.end() || !ports->is_array()) return std::nullopt;
  host.ip = std::move(*ip);
  host.mac = mac_from_text(*mac);
  HostName host_name = host_name_from_text(*name);
  host.hostname = std::move(host_name.name);
  host.name_lookup = host_name.lookup;
  host.echo = *echo;
  for (const Json& p : *ports) {
    const auto port = port_value(p);
    if (!port) return std::nullopt;
    host.ports.push_back(*port);
  }
  host.ports = sorted_unique(std::move(host.ports));
  return parse_device(v, host) && parse_services(v, host) ? std::optional(std::move(host))
                                                          : std::nullopt;
}

}  // namespace

bool is_real_mac(std::string_view mac) {
  if (mac.size() != 17) return false;
  for (std::size_t i = 0; i < mac.size(); ++i) {
    if (i % 3 == 2 ? mac[i] != ':' : !is_hex(mac[i])) return false;
  }
  return true;
}

ScanInventory inventory_of(std::string target, std::int64_t time,
                           const std::vector<std::uint16_t>& port_list, bool echo_tried,
                           const std::vector<ScanResult>& findings) {
  ScanInventory inv;
  inv.target = std::move(target);
  inv.time = time;
  inv.ports_tried = sorted_unique(port_list);
  inv.echo_tried = echo_tried;
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(findings.size());
  std::size_t ports_kept = 0;
  for (const ScanResult& f : findings) {
    auto [it, added] = index.try_emplace(f.ip, inv.hosts.size());
    if (added) {
      if (inv.hosts.size() == kInventoryMaxHosts) {
        index.erase(it);
        inv.complete = false;
        continue;
      }
      inv.hosts.push_back({f.ip, f.mac, f.hostname, f.name_lookup, {}, false});
    }
    InventoryHost& host = inv.hosts[it->second];
    if (!f.device.empty()) take_device(host, f.device);
    if (f.port == 0) {
      host.echo = host.echo || f.kind == FindingKind::Echo;
    } else if (ports_kept < kInventoryMaxPorts) {
      host.ports.push_back(f.port);
      ++ports_kept;
      if (auto service = port_service(f)) host.services.push_back(std::move(*service));
    } else {
      inv.complete = false;
    }
  }
  for (InventoryHost& host : inv.hosts) {
    host.ports = sorted_unique(std::move(host.ports));
    if (host.services.empty()) continue;
    // One per port: the first row of a port that appears twice.
    const auto by_port = [](const PortService& a, const PortService& b) { return a.port < b.port; };
    std::stable_sort(host.services.begin(), host.services.end(), by_port);
    host.services.erase(
        std::unique(host.services.begin(), host.services.end(),
                    [](const PortService& a, const PortService& b) { return a.port == b.port; }),
        host.services.end());
  }
  return inv;
}

std::string inventory_json(const ScanInventory& inv) {
  Json hosts = Json::array();
  for (const InventoryHost& h : inv.hosts) {
    Json host{{"ip", h.ip},
              {"mac", mac_text(h.mac)},
              {"name", host_name_text(h.hostname, h.name_lookup)},
              {"ports", h.ports},
              {"echo", h.echo}};
    if (!h.device_name.empty()) {
      host["device_name"] = h.device_name;
      host["name_source"] = name_source_text(h.name_source);
    }
    if (!h.model.empty()) host["model"] = h.model;
    if (!h.kind.empty()) host["kind"] = h.kind;
    if (!h.services.empty()) host["services"] = services_json(h.services);
    hosts.push_back(std::move(host));
  }
  const Json file{{"version", kVersion},
                  {"target", inv.target},
                  {"time", inv.time},
                  {"ports_tried", port_ranges(inv.ports_tried)},
                  {"echo_tried", inv.echo_tried},
                  {"complete", inv.complete},
                  {"hosts", std::move(hosts)}};
  // Compact: a full inventory is a few megabytes as it is.
  return file.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<ScanInventory> parse_inventory(std::string_view text) {
  bool too_deep = false;
  const Json::parser_callback_t depth_check = [&](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxDepth) too_deep = true;
    return !too_deep;
  };
  const Json doc = Json::parse(text.begin(), text.end(), depth_check, false);
  if (too_deep || !doc.is_object()) return std::nullopt;
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_number_unsigned() || *version != kVersion)
    return std::nullopt;
  ScanInventory inv;
  auto target = text_member(doc, "target");
  const auto echo_tried = bool_member(doc, "echo_tried");
  const auto complete = bool_member(doc, "complete");
  const auto time = doc.find("time");
  const auto tried = doc.find("ports_tried");
  const auto hosts = doc.find("hosts");
  if (!target || !echo_tried || !complete || time == doc.end() || !time->is_number_integer() ||
      tried == doc.end() || hosts == doc.end() || !hosts->is_array())
    return std::nullopt;
  auto ports = parse_ranges(*tried);
  if (!ports) return std::nullopt;
  inv.target = std::move(*target);
  inv.time = time->get<std::int64_t>();
  inv.ports_tried = std::move(*ports);
  inv.echo_tried = *echo_tried;
  inv.complete = *complete;
  inv.hosts.reserve(hosts->size());
  for (const Json& h : *hosts) {
    auto host = parse_host(h);
    if (!host) return std::nullopt;
    inv.hosts.push_back(std::move(*host));
  }
  return inv;
}

}  // namespace selvaro
