// The system status tab for the window.
#pragma once

#include "platform/system_info.hpp"
#include "ui/tab.hpp"

namespace selvaro {

class AppLinks;

// `source`: where the figures are read; tests supply fixtures.
Tab make_system_tab(AppLinks& links, SystemSource source);

}  // namespace selvaro
