#include "scanner/scan_changes.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "net/service_texts.hpp"
#include "scanner/finding_texts.hpp"
#include "scanner/service_cells.hpp"

namespace selvaro {
namespace {

bool contains(const std::vector<std::uint16_t>& sorted, std::uint16_t port) {
  return std::binary_search(sorted.begin(), sorted.end(), port);
}

bool is_echo(const ScanResult& f) {
  return f.port == 0 && f.kind == FindingKind::Echo;
}

// What the run now found of one host.
struct CurrentHost {
  const ScanResult* first = nullptr;
  std::optional<std::string_view> name;  // the best name of its first row that has one
  std::vector<std::uint16_t> ports;
  std::vector<const ScanResult*> with_service;  // open-port rows whose service answered
  bool echo = false;
};

const PortService* kept_service(const InventoryHost& host, std::uint16_t port) {
  const auto it =
      std::lower_bound(host.services.begin(), host.services.end(), port,
                       [](const PortService& s, std::uint16_t p) { return s.port < p; });
  return it != host.services.end() && it->port == port ? &*it : nullptr;
}

// The lines of one known host's services: a changed text, a certificate
// that is valid longer than last time.
void compare_services(const std::vector<const ScanResult*>& now, const InventoryHost& old,
                      const std::function<std::string()>& host, std::vector<std::string>& out) {
  std::vector<std::uint16_t> done;  // a port's first row speaks for it, as in the inventory
  for (const ScanResult* f : now) {
    const PortService* before = kept_service(old, f->port);
    if (!before || std::find(done.begin(), done.end(), f->port) != done.end()) continue;
    done.push_back(f->port);
    const std::string text = service_kept_text(*f->service);
    const std::string at = host() + " " + std::to_string(f->port) + ": ";
    if (text != before->text && !text.empty() && !before->text.empty()) {
      std::string line = at;
      line.append(before->text).append(" → ").append(text);
      out.push_back(std::move(line));
    }
    if (f->service->tls && before->cert_not_after &&
        f->service->tls->not_after > *before->cert_not_after) {
      std::string line = at;
      line.append("Zertifikat erneuert (gültig bis ")
          .append(utc_date_text(f->service->tls->not_after))
          .append(")");
      out.push_back(std::move(line));
    }
  }
}

// A host last time that this run would have found again: it answered a probe
// both runs tried, or it answered none at all (it was seen some other way).
bool findable_again(const PreviousScan& previous, const InventoryHost& host) {
  if (host.ports.empty() && !host.echo) return true;
  if (host.echo && previous.echo_compared()) return true;
  return std::any_of(host.ports.begin(), host.ports.end(),
                     [&](std::uint16_t p) { return previous.port_compared(p); });
}

// A host as the lines name it: "drucker-buero.local (198.18.0.5)" when it has
// a name, else its address alone.
std::string host_text(const std::string& ip, std::optional<std::string_view> name) {
  if (!name || name->empty() || *name == ip) return ip;
  return std::string(*name) + " (" + ip + ")";
}

// The name a host had last time: its reverse name, else its own.
std::optional<std::string_view> kept_name(const InventoryHost& host) {
  if (host.hostname && !host.hostname->empty()) return *host.hostname;
  if (!host.device_name.empty()) return host.device_name;
  return std::nullopt;
}

// Both hardware addresses known and different.
bool mac_changed(const std::optional<std::string>& now, const std::optional<std::string>& before) {
  return now && before && is_real_mac(*now) && is_real_mac(*before) && *now != *before;
}

std::string plural(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

PreviousScan::PreviousScan(ScanInventory inventory, const std::vector<std::uint16_t>& port_list,
                           bool echo_tried)
    : inventory_(std::move(inventory)), echo_compared_(echo_tried && inventory_.echo_tried) {
  by_ip_.reserve(inventory_.hosts.size());
  for (std::size_t i = 0; i < inventory_.hosts.size(); ++i)
    by_ip_.try_emplace(inventory_.hosts[i].ip, i);
  for (std::uint16_t p : port_list)
    if (contains(inventory_.ports_tried, p)) ports_compared_.push_back(p);
  std::sort(ports_compared_.begin(), ports_compared_.end());
  ports_compared_.erase(std::unique(ports_compared_.begin(), ports_compared_.end()),
                        ports_compared_.end());
}

const InventoryHost* PreviousScan::host(const std::string& ip) const {
  const auto it = by_ip_.find(ip);
  return it == by_ip_.end() ? nullptr : &inventory_.hosts[it->second];
}

bool PreviousScan::port_compared(std::uint16_t port) const {
  return contains(ports_compared_, port);
}

bool PreviousScan::compared(const ScanResult& finding) const {
  if (finding.port != 0) return port_compared(finding.port);
  return is_echo(finding) ? echo_compared_ : true;
}

FindingMark mark_finding(const PreviousScan& previous, const ScanResult& finding) {
  FindingMark mark;
  const InventoryHost* host = previous.host(finding.ip);
  if (!host) {
    // An inventory cut short at its caps cannot tell a new host from a dropped one.
    mark.is_new = previous.inventory().complete && previous.compared(finding);
    return mark;
  }
  if (previous.compared(finding)) {
    if (is_echo(finding))
      mark.is_new = !host->echo;
    else if (finding.port != 0)
      mark.is_new = !contains(host->ports, finding.port);
  }
  if (mac_changed(finding.mac, host->mac)) {
    mark.mac_changed = true;
    mark.previous_mac = *host->mac;
  }
  return mark;
}

ScanChanges compare_scans(const PreviousScan& previous, const std::vector<ScanResult>& findings) {
  ScanChanges changes;
  changes.previous_time = previous.inventory().time;
  std::unordered_map<std::string_view, CurrentHost> now;
  now.reserve(findings.size());
  std::vector<const CurrentHost*> order;  // hosts in order of first finding
  for (const ScanResult& f : findings) {
    auto [it, added] = now.try_emplace(f.ip);
    CurrentHost& host = it->second;
    if (added) {
      host.first = &f;
      order.push_back(&host);
    }
    if (!host.name) host.name = best_name(f);
    if (is_echo(f)) {
      host.echo = true;
    } else if (f.port != 0) {
      host.ports.push_back(f.port);
      if (f.service) host.with_service.push_back(&f);
    }
  }

  for (const CurrentHost* cur : order) {
    const ScanResult& f = *cur->first;
    const InventoryHost* old = previous.host(f.ip);
    if (!old) {
      if (!previous.inventory().complete) continue;
      const bool compared =
          (cur->echo && previous.echo_compared()) ||
          std::any_of(cur->ports.begin(), cur->ports.end(),
                      [&](std::uint16_t p) { return previous.port_compared(p); }) ||
          (cur->ports.empty() && !cur->echo);
      if (compared) changes.new_hosts.push_back(host_text(f.ip, cur->name));
      continue;
    }
    // A known host is named as now, else as it was called last time.
    // Written only for a change: most known hosts have none.
    const auto host = [&] { return host_text(f.ip, cur->name ? cur->name : kept_name(*old)); };
    for (std::uint16_t p : cur->ports) {
      if (previous.port_compared(p) && !contains(old->ports, p))
        changes.new_ports.push_back(host() + " Port " + std::to_string(p));
    }
    if (previous.echo_compared() && cur->echo && !old->echo)
      changes.new_ports.push_back(host() + " ICMP");
    for (std::uint16_t p : old->ports) {
      if (previous.port_compared(p) &&
          std::find(cur->ports.begin(), cur->ports.end(), p) == cur->ports.end())
        changes.closed_ports.push_back(host() + " Port " + std::to_string(p));
    }
    if (previous.echo_compared() && old->echo && !cur->echo)
      changes.closed_ports.push_back(host() + " ICMP");
    if (mac_changed(f.mac, old->mac))
      changes.mac_changes.push_back(host() + ": " + *f.mac + " (zuvor " + *old->mac + ")");
    if (!cur->with_service.empty() && !old->services.empty())
      compare_services(cur->with_service, *old, host, changes.service_changes);
  }
  for (const InventoryHost& old : previous.inventory().hosts) {
    if (!now.contains(old.ip) && findable_again(previous, old))
      changes.vanished_hosts.push_back(host_text(old.ip, kept_name(old)));
  }
  return changes;
}

std::string age_text(std::int64_t seconds) {
  const std::int64_t s = std::max<std::int64_t>(seconds, 0);
  if (s < 60) return "vor " + std::to_string(s) + " s";
  if (s < 3600) return "vor " + std::to_string(s / 60) + " Min.";
  if (s < std::int64_t{48} * 3600) return "vor " + std::to_string(s / 3600) + " Std.";
  return "vor " + plural(s / 86400, "Tag", "Tagen");
}

std::string changes_line(const ScanChanges& changes, std::int64_t now) {
  std::string line = "Seit dem letzten Scan (" + age_text(now - changes.previous_time) + "): ";
  if (changes.added() == 0 && changes.vanished() == 0 && changes.mac_changes.empty() &&
      changes.service_changes.empty())
    return line + "keine Änderungen";
  line += std::to_string(changes.added()) + " neu, " + std::to_string(changes.vanished()) +
          " verschwunden, " + std::to_string(changes.mac_changes.size()) + " MAC geändert";
  // Only where there are such: a run without services reads as before.
  if (!changes.service_changes.empty()) {
    const auto n = static_cast<std::int64_t>(changes.service_changes.size());
    line += ", " + plural(n, "Dienst", "Dienste") + " geändert";
  }
  return line;
}

std::vector<std::string> changes_details(const ScanChanges& changes, std::size_t limit) {
  std::vector<std::string> lines;
  std::size_t total = 0;
  const auto add = [&](const char* what, const std::vector<std::string>& items) {
    for (const std::string& item : items) {
      if (++total <= limit) lines.push_back(std::string(what) + item);
    }
  };
  add("Neu: ", changes.new_hosts);
  add("Neu offen: ", changes.new_ports);
  add("Verschwunden: ", changes.vanished_hosts);
  add("Nicht mehr offen: ", changes.closed_ports);
  add("MAC geändert: ", changes.mac_changes);
  add("Dienst geändert: ", changes.service_changes);
  if (total > limit) lines.push_back("… und " + std::to_string(total - limit) + " weitere");
  return lines;
}

}  // namespace selvaro
