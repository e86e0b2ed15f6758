// The window's tabs, in their order on the tab bar.
#pragma once

#include <vector>

#include "ui/tab.hpp"

namespace selvaro {

class AppLinks;
struct AppEnvironment;

// Makes every tab; each takes from `env` the outside facts it needs.
std::vector<Tab> make_tabs(AppLinks& links, AppEnvironment env);

}  // namespace selvaro
