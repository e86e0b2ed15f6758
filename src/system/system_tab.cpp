#include "system/system_tab.hpp"

#include <memory>
#include <utility>

#include "system/system_panel.hpp"
#include "system/system_state.hpp"

namespace selvaro {

Tab make_system_tab(AppLinks&, SystemSource source) {
  auto state = std::make_shared<SystemState>(std::move(source));
  Tab tab;
  tab.id = "system";
  tab.label = "💻 System Status";
  tab.draw = [state](GuiContext&) { draw_system_panel(*state); };
  tab.state = std::move(state);
  return tab;
}

}  // namespace selvaro
