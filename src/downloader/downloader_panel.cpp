#include "downloader/downloader_panel.hpp"

#include "app/gui_app.hpp"
#include "app/gui_context.hpp"
#include "app/widgets.hpp"

namespace selvaro {

void draw_downloader_panel(GuiApp&, GuiContext&) {
  ui::strong("Nativer HTTP/Media Downloader (Asynchron via libcurl)");
}

}  // namespace selvaro
