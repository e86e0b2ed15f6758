// The downloader's tab for the window.
#pragma once

#include <optional>
#include <string>

#include "ui/tab.hpp"

namespace selvaro {

class AppLinks;

// `download_dir`: the folder to start with, raw path bytes; nothing when none
// is configured.
Tab make_downloader_tab(AppLinks& links, std::optional<std::string> download_dir);

}  // namespace selvaro
