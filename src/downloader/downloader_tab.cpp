#include "downloader/downloader_tab.hpp"

#include <memory>
#include <utility>

#include "downloader/downloader_panel.hpp"
#include "downloader/downloader_state.hpp"

namespace selvaro {

Tab make_downloader_tab(AppLinks&, std::optional<std::string> download_dir) {
  auto state = std::make_shared<DownloaderState>();
  if (download_dir) set_download_folder(*state, std::move(*download_dir));
  Tab tab;
  tab.id = "downloader";
  tab.label = "📥 Nativer Downloader";
  tab.draw = [state](GuiContext& ctx) { draw_downloader_panel(*state, ctx); };
  tab.state = std::move(state);
  return tab;
}

}  // namespace selvaro
