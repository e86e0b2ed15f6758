#include "scanner/scanner_panel.hpp"

#include "app/gui_app.hpp"
#include "app/gui_context.hpp"
#include "app/widgets.hpp"

namespace selvaro {

void draw_scanner_panel(GuiApp&, GuiContext&) {
  ui::strong("Subnetz, IP-Range & Port Scanner");
}

}  // namespace selvaro
