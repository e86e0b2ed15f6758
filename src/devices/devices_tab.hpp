// The devices tab ("🏠 Geräte"), which offers the other tabs its list.
#pragma once

#include <filesystem>
#include <optional>

#include "ui/tab.hpp"

namespace selvaro {

class AppLinks;

// `devices_file`: where the list is kept (null: in memory only);
// `settings_file`: the watch's settings.
Tab make_devices_tab(AppLinks& links, std::optional<std::filesystem::path> devices_file,
                     std::optional<std::filesystem::path> settings_file);

}  // namespace selvaro
