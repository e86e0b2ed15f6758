#include "monitor/monitor_panel.hpp"

#include "app/gui_app.hpp"
#include "app/gui_context.hpp"
#include "app/widgets.hpp"

namespace selvaro {

void draw_monitor_panel(GuiApp&, GuiContext&) {
  ui::strong("Host Monitor mit Desktop-Notifications");
}

}  // namespace selvaro
