// The devices tab's state: the list's keeper, the watch's run handle and
// settings, and what the window's thread keeps of its view.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/run_guard.hpp"
#include "devices/device_book.hpp"
#include "devices/device_keeper.hpp"
#include "devices/device_watch.hpp"
#include "net/own_networks.hpp"

namespace selvaro {

// The columns the list sorts by.
enum class DeviceColumn : std::uint8_t {
  Name,
  OwnName,
  Maker,
  Model,
  Addresses,
  FirstSeen,
  LastSeen,
  Known
};

struct DevicesState {
  std::shared_ptr<DeviceKeeper> keeper;
  // The watch ("Netz beobachten"): one at a time; its handles.
  RunGuard watch{RunGuard::Policy::OneAtATime};
  // The kernel's neighbour events, heard while the window is open.
  RunGuard listener{RunGuard::Policy::OneAtATime};
  std::shared_ptr<DeviceWatchLink> watch_link = std::make_shared<DeviceWatchLink>();
  DeviceWatchOptions watch_options;
  std::optional<std::filesystem::path> settings_file;

  // The window's thread only: the filter, the order and the rows as drawn,
  // rebuilt when the list, the filter or the order changed.
  std::string filter;
  DeviceColumn column = DeviceColumn::Name;
  bool descending = false;
  std::vector<DeviceRecord> rows;
  std::uint64_t rows_version = ~std::uint64_t{0};
  std::string rows_filter;
  DeviceColumn rows_column = DeviceColumn::Name;
  bool rows_descending = false;
  std::string baseline_line;
  // The own networks as last read (the window reads them every few seconds).
  std::optional<OwnNetworks> own_networks;
  std::optional<std::chrono::steady_clock::time_point> own_networks_read;
  // The rename dialog: the device and the text typed.
  std::string renaming;
  std::string renaming_label;  // the device as the dialog names it
  std::string rename_text;
  bool rename_opening = false;
};

}  // namespace selvaro
