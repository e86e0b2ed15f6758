#include "devices/devices_actions.hpp"

#include <algorithm>
#include <asio/awaitable.hpp>
#include <ctime>

#include "core/ascii.hpp"
#include "core/runtime.hpp"
#include "core/task_context.hpp"
#include "core/utf8.hpp"

namespace selvaro {
namespace {

asio::awaitable<void> on_pool(Runtime& runtime, std::function<void()> job) {
  co_await runtime.run_blocking_ref(job);
}

void save_list(DevicesState& state, TaskContext& ctx) {
  ctx.spawn(on_pool(ctx.runtime(), [keeper = state.keeper] { keeper->save(); }));
}

std::string lower_text(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool holds(const DeviceRecord& d, const std::string& needle) {
  if (needle.empty()) return true;
  for (const std::string* text : {&d.own_name, &d.name, &d.maker, &d.model, &d.mac, &d.kind})
    if (lower_text(*text).find(needle) != std::string::npos) return true;
  for (const auto& ip : d.ipv4)
    if (ip.find(needle) != std::string::npos) return true;
  for (const auto& ip : d.ipv6)
    if (lower_text(ip).find(needle) != std::string::npos) return true;
  return false;
}

// The first address as a number for IPv4, so that .10 follows .9.
std::uint64_t address_order(const DeviceRecord& d) {
  if (d.ipv4.empty()) return ~std::uint64_t{0};
  unsigned a = 0, b = 0, c = 0, e = 0;
  if (std::sscanf(d.ipv4.front().c_str(), "%u.%u.%u.%u", &a, &b, &c, &e) != 4) return 0;
  return (std::uint64_t{a} << 24) | (b << 16) | (c << 8) | e;
}

}  // namespace

std::vector<DeviceRecord> device_rows(const std::vector<DeviceRecord>& devices,
                                      std::string_view filter, DeviceColumn column,
                                      bool descending) {
  const std::string needle = lower_text(filter);
  std::vector<DeviceRecord> rows;
  rows.reserve(devices.size());
  for (const DeviceRecord& d : devices)
    if (holds(d, needle)) rows.push_back(d);
  const auto less = [column](const DeviceRecord& a, const DeviceRecord& b) {
    switch (column) {
      case DeviceColumn::Name:
        return lower_text(a.shown_name()) < lower_text(b.shown_name());
      case DeviceColumn::OwnName:
        return lower_text(a.own_name) < lower_text(b.own_name);
      case DeviceColumn::Maker:
        return lower_text(a.maker) < lower_text(b.maker);
      case DeviceColumn::Model:
        return lower_text(a.model) < lower_text(b.model);
      case DeviceColumn::Addresses:
        return address_order(a) < address_order(b);
      case DeviceColumn::FirstSeen:
        return a.first_seen < b.first_seen;
      case DeviceColumn::LastSeen:
        return a.last_seen < b.last_seen;
      case DeviceColumn::Known:
        return a.known < b.known;
    }
    return false;
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const DeviceRecord& a, const DeviceRecord& b) {
    // Unknown devices on top until acknowledged.
    if (a.known != b.known) return !a.known;
    // Equal rows by their key: a scan that touches every row moves none of
    // those it did not change in order.
    if (!less(a, b) && !less(b, a)) return a.id() < b.id();
    return descending ? less(b, a) : less(a, b);
  });
  return rows;
}

bool refresh_device_rows(DevicesState& state) {
  const auto [version, baseline] = state.keeper->book->with([](const DeviceBook& b) {
    return std::pair{b.version, b.baseline_line};
  });
  if (version == state.rows_version && state.filter == state.rows_filter &&
      state.column == state.rows_column && state.descending == state.rows_descending)
    return false;
  const auto devices = state.keeper->book->with([](const DeviceBook& b) { return b.devices; });
  state.rows = device_rows(devices, state.filter, state.column, state.descending);
  state.rows_version = version;
  state.rows_filter = state.filter;
  state.rows_column = state.column;
  state.rows_descending = state.descending;
  state.baseline_line = baseline;
  return true;
}

void rename_device(DevicesState& state, std::string_view id, std::string_view name,
                   TaskContext& ctx) {
  std::string clean = sanitize_utf8(trim_unicode(name));
  clean.resize(utf8_cut(clean, kMaxOwnNameBytes));
  const bool changed = state.keeper->book->with([&](DeviceBook& b) {
    DeviceRecord* d = find_device(b, id);
    if (!d || d->own_name == clean) return false;
    d->own_name = clean;
    ++b.version;
    return true;
  });
  if (changed) save_list(state, ctx);
}

void set_device_known(DevicesState& state, std::string_view id, bool known, TaskContext& ctx) {
  const bool changed = state.keeper->book->with([&](DeviceBook& b) {
    DeviceRecord* d = find_device(b, id);
    if (!d || d->known == known) return false;
    d->known = known;
    ++b.version;
    return true;
  });
  if (changed) save_list(state, ctx);
}

void save_watch_settings_of(DevicesState& state, const DeviceWatchSettings& settings,
                            TaskContext& ctx) {
  state.keeper->settings->set(settings);
  ctx.spawn(on_pool(ctx.runtime(), [file = state.settings_file, settings] {
    save_watch_settings(file, settings);
  }));
}

void set_watching(DevicesState& state, bool on, TaskContext& ctx) {
  auto settings = state.keeper->settings->copy();
  if (settings.watching != on) {
    settings.watching = on;
    save_watch_settings_of(state, settings, ctx);
  }
  if (on) {
    start_device_watch(state.watch, state.keeper, ctx, state.watch_options, state.watch_link);
  } else {
    stop_device_watch(state.watch, *state.watch_link);
  }
}

void confirm_network(DevicesState& state, const std::string& network, bool on, TaskContext& ctx) {
  auto settings = state.keeper->settings->copy();
  auto& list = settings.confirmed_networks;
  const auto at = std::find(list.begin(), list.end(), network);
  if (on == (at != list.end())) return;
  if (on) {
    if (list.size() >= kMaxConfirmedNetworks) return;
    list.push_back(network);
  } else {
    list.erase(at);
  }
  save_watch_settings_of(state, settings, ctx);
  // A running watch takes the network with its next round, woken now.
  if (auto waker = state.watch_link->waker.copy()) waker->wake();
}

void refresh_own_networks(DevicesState& state, std::chrono::steady_clock::time_point now) {
  constexpr auto kMaxAge = std::chrono::seconds(5);
  if (state.own_networks_read && now - *state.own_networks_read < kMaxAge) return;
  state.own_networks = read_own_networks();
  state.own_networks_read = now;
}

std::string device_addresses_text(const DeviceRecord& device) {
  std::string out;
  for (const auto* list : {&device.ipv4, &device.ipv6})
    for (const auto& ip : *list) {
      if (!out.empty()) out += ", ";
      out += ip;
    }
  return out;
}

std::string device_time_text(std::int64_t seconds) {
  if (seconds <= 0) return "—";
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return "—";
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%d.%m.%Y %H:%M", &local);
  return buffer;
}

}  // namespace selvaro
