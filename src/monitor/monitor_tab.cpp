#include "monitor/monitor_tab.hpp"

#include <memory>
#include <string_view>
#include <utility>

#include "monitor/monitor_actions.hpp"
#include "monitor/monitor_panel.hpp"
#include "monitor/monitor_state.hpp"
#include "ui/app_links.hpp"
#include "ui/gui_context.hpp"

namespace selvaro {
namespace {

// The watch list as the scanner's row menu sees it.
class MonitorWatchList final : public WatchList {
 public:
  explicit MonitorWatchList(std::shared_ptr<MonitorState> state) : state_(std::move(state)) {}
  bool contains(std::string_view ip) const override { return is_watched(*state_, ip); }
  void add(WatchRequest host, GuiContext& ctx) override {
    add_watched_host(*state_, {std::move(host.name), std::move(host.ip), std::move(host.mac)}, ctx);
  }

 private:
  std::shared_ptr<MonitorState> state_;
};

}  // namespace

Tab make_monitor_tab(AppLinks& links, std::optional<std::filesystem::path> watchlist_file,
                     std::optional<std::filesystem::path> state_folder) {
  auto state = std::make_shared<MonitorState>(std::move(watchlist_file), std::move(state_folder));
  load_watch_list(*state);
  links.offer_watch_list(std::make_shared<MonitorWatchList>(state));
  Tab tab;
  tab.id = "monitor";
  tab.label = "📊 Host Monitor";
  tab.draw = [state, &links](GuiContext& ctx) {
    draw_monitor_panel(*state, ctx, links.device_directory());
  };
  // The loop learns hardware addresses whichever tab is shown; they are saved
  // as they come.
  tab.every_frame = [state](GuiContext& ctx) { save_learned_addresses(*state, ctx); };
  // The figures are written once, when the window closes.
  tab.at_close = [state] { save_monitor_on_exit(*state); };
  tab.state = std::move(state);
  return tab;
}

}  // namespace selvaro
