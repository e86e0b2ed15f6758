// The scanner's tab for the window.
#pragma once

#include <filesystem>
#include <optional>

#include "ui/tab.hpp"

namespace selvaro {

class AppLinks;

// `history_folder`: where each target's last scan is kept for the next
// comparison; null compares nothing. The rows' menu adds a host to the
// watch list that `links` offers, if any. `settings_file`: where the tab's
// options are kept between runs (loaded here, saved on each change); null
// keeps them for this run only.
Tab make_scanner_tab(AppLinks& links, std::optional<std::filesystem::path> history_folder,
                     std::optional<std::filesystem::path> settings_file = std::nullopt);

}  // namespace selvaro
