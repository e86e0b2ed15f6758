// How the tabs reach each other without knowing each other's code.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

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

// What a tab offers the others. A tab that offers something registers it when
// it is made; a tab that uses it asks when it draws, so the order in which
// the tabs are made does not matter. One per window, outliving its tabs.
class AppLinks {
 public:
  void offer_watch_list(std::shared_ptr<WatchList> list) { watch_list_ = std::move(list); }
  // The monitor's watch list; null when no tab offers one.
  WatchList* watch_list() const { return watch_list_.get(); }

 private:
  std::shared_ptr<WatchList> watch_list_;
};

}  // namespace selvaro
