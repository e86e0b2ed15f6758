#pragma once

namespace selvaro {

class GuiApp;
class GuiContext;

void draw_downloader_panel(GuiApp& app, GuiContext& ctx);

}  // namespace selvaro
