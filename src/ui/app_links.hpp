// How the tabs reach each other without knowing each other's code.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/host_sighting.hpp"

namespace selvaro {

class GuiContext;

// A host another tab asks the monitor to watch.
struct WatchRequest {
  std::string name;
  std::string ip;
  std::string mac;
};

// The monitor's watch list as other tabs use it (the scanner's row menu).
class WatchList {
 public:
  virtual ~WatchList() = default;
  // Some entry of the list has this address text.
  virtual bool contains(std::string_view ip) const = 0;
  // Appends the host and saves the list, as an add by hand does.
  virtual void add(WatchRequest host, GuiContext& ctx) = 0;
};

// The device list as other tabs use it: the scanner tells it what each run
// saw, and shows the names the user gave the devices.
class DeviceDirectory {
 public:
  virtual ~DeviceDirectory() = default;
  // Merges the hosts of a finished scan. Blocks on the list's file: a
  // background thread only (a scan's end runs it on the blocking pool).
  virtual void seen(std::vector<HostSighting> hosts) = 0;
  // The user's name for the device with this hardware address, else for
  // the one known by this address; empty when they gave none. Quick: the
  // window's thread asks it for each row it draws.
  virtual std::string own_name(std::string_view mac, std::string_view ip) const = 0;
};

// What a tab offers the others. A tab that offers something registers it when
// it is made; a tab that uses it asks when it draws, so the order in which
// the tabs are made does not matter. One per window, outliving its tabs.
class AppLinks {
 public:
  void offer_watch_list(std::shared_ptr<WatchList> list) { watch_list_ = std::move(list); }
  // The monitor's watch list; null when no tab offers one.
  WatchList* watch_list() const { return watch_list_.get(); }
  void offer_device_directory(std::shared_ptr<DeviceDirectory> devices) {
    device_directory_ = std::move(devices);
  }
  // The devices tab's list; null when no tab offers one.
  DeviceDirectory* device_directory() const { return device_directory_.get(); }

 private:
  std::shared_ptr<WatchList> watch_list_;
  std::shared_ptr<DeviceDirectory> device_directory_;
};

}  // namespace selvaro
