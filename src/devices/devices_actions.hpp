// What the user can do in the devices tab; no drawing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "devices/devices_state.hpp"

namespace selvaro {

class TaskContext;

// The rows in the tab's order: devices not yet acknowledged first, then by
// the column; only those whose texts hold the filter (case ignored).
std::vector<DeviceRecord> device_rows(const std::vector<DeviceRecord>& devices,
                                      std::string_view filter, DeviceColumn column,
                                      bool descending);
// Rebuilds state.rows when the list, filter or order changed; true then.
bool refresh_device_rows(DevicesState& state);

// Gives the device the user's name (cut to its bound; empty clears it) and
// writes the list on the pool.
void rename_device(DevicesState& state, std::string_view id, std::string_view name,
                   TaskContext& ctx);
// Acknowledges the device ("bekannt"), or takes it back.
void set_device_known(DevicesState& state, std::string_view id, bool known, TaskContext& ctx);
// Switches the watch on or off and keeps the setting.
void set_watching(DevicesState& state, bool on, TaskContext& ctx);
// Keeps changed watch settings, waking the watch to take them.
void save_watch_settings_of(DevicesState& state, const DeviceWatchSettings& settings,
                            TaskContext& ctx);

// Watches a network larger than a /16 all the same, or no longer.
void confirm_network(DevicesState& state, const std::string& network, bool on, TaskContext& ctx);
// Reads the own networks again when the last reading is older than a few
// seconds (netlink dumps the kernel answers at once).
void refresh_own_networks(DevicesState& state, std::chrono::steady_clock::time_point now);

// "198.18.0.7, fd00::7" — the addresses of a row.
std::string device_addresses_text(const DeviceRecord& device);
// "02.01.2027 17:42" in local time; "—" for 0.
std::string device_time_text(std::int64_t seconds);

}  // namespace selvaro
