#pragma once

namespace selvaro {

struct DownloaderState;
class GuiContext;

void draw_downloader_panel(DownloaderState& state, GuiContext& ctx);

}  // namespace selvaro
