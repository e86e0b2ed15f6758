// The monitor's tab for the window.
#pragma once

#include <filesystem>
#include <optional>

#include "ui/tab.hpp"

namespace selvaro {

class AppLinks;

// `watchlist_file`: where the watch list is kept between runs, null keeps
// it in memory only; `state_folder`: where the outage log and figures go.
// Offers its watch list to the other tabs through `links`.
Tab make_monitor_tab(AppLinks& links, std::optional<std::filesystem::path> watchlist_file,
                     std::optional<std::filesystem::path> state_folder);

}  // namespace selvaro
