#include "devices/devices_tab.hpp"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "devices/devices_panel.hpp"
#include "devices/devices_state.hpp"
#include "platform/notifications.hpp"
#include "scanner/device_kinds.hpp"
#include "ui/app_links.hpp"
#include "ui/gui_context.hpp"

namespace selvaro {
namespace {

// The list as the other tabs see it. The names are looked up in a map made
// again whenever the list changed, so that a table of many rows asks cheaply.
class DeviceDirectoryOfKeeper final : public DeviceDirectory {
 public:
  explicit DeviceDirectoryOfKeeper(std::shared_ptr<DeviceKeeper> keeper)
      : keeper_(std::move(keeper)) {}

  void seen(std::vector<HostSighting> hosts) override { keeper_->merge(hosts); }

  std::string own_name(std::string_view mac, std::string_view ip) const override {
    keeper_->book->with([&](const DeviceBook& b) {
      if (b.version == names_version_) return;
      names_.clear();
      for (const DeviceRecord& d : b.devices) {
        if (d.own_name.empty()) continue;
        if (!d.mac.empty()) names_[d.mac] = d.own_name;
        for (const auto& a : d.ipv4) names_.emplace(a, d.own_name);
        for (const auto& a : d.ipv6) names_.emplace(a, d.own_name);
      }
      names_version_ = b.version;
    });
    if (names_.empty()) return {};
    std::string key(mac);
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (auto found = names_.find(key); found != names_.end()) return found->second;
    if (auto found = names_.find(std::string(ip)); found != names_.end()) return found->second;
    return {};
  }

 private:
  std::shared_ptr<DeviceKeeper> keeper_;
  // The window's thread only.
  mutable std::unordered_map<std::string, std::string> names_;
  mutable std::uint64_t names_version_ = ~std::uint64_t{0};
};

}  // namespace

Tab make_devices_tab(AppLinks& links, std::optional<std::filesystem::path> devices_file,
                     std::optional<std::filesystem::path> settings_file) {
  auto state = std::make_shared<DevicesState>();
  state->keeper = std::make_shared<DeviceKeeper>(
      DevicesStore(std::move(devices_file)),
      [](const DeviceAlert& alert) { post_desktop_notification(alert.summary, alert.body); });
  state->keeper->load();
  state->settings_file = std::move(settings_file);
  state->keeper->settings->set(load_watch_settings(state->settings_file));
  links.offer_device_directory(std::make_shared<DeviceDirectoryOfKeeper>(state->keeper));
  Tab tab;
  tab.id = "devices";
  tab.label = "🏠 Geräte";
  for (const DeviceKindRow& kind : device_kinds()) tab.drawn_texts.emplace_back(kind.icon);
  tab.draw = [state, &links](GuiContext& ctx) {
    draw_devices_panel(*state, ctx, links.watch_list());
  };
  // The neighbour events are heard from the first frame on; a watch kept on
  // from the last run starts with the window.
  tab.every_frame = [state, started = false](GuiContext& ctx) mutable {
    if (started) return;
    started = true;
    start_neighbour_listener(state->listener, state->keeper, ctx, state->watch_options,
                             state->watch_link);
    if (state->keeper->settings->copy().watching)
      start_device_watch(state->watch, state->keeper, ctx, state->watch_options, state->watch_link);
  };
  tab.at_close = [state] {
    stop_device_watch(state->watch, *state->watch_link);
    stop_neighbour_listener(state->listener, *state->watch_link);
    state->keeper->save();
  };
  tab.state = std::move(state);
  return tab;
}

}  // namespace selvaro
