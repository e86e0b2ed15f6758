// Kept starts of downloads that nobody took up again.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace selvaro {

// How long a kept "<name>.part" waits to be taken up again.
inline constexpr std::chrono::hours kPartKeptFor{24 * 7};

// Removes from `folder` every kept part of this program (one named by notes
// of this program that lie beside it under its name and ".meta") last
// written more than kPartKeptFor before `now`, with its notes; `spared` (a
// part path) stays. Files of others, even of the same name pattern, are
// never touched.
// Returns how many parts went.
int remove_stale_parts(
    const std::filesystem::path& folder, const std::string& spared,
    std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

}  // namespace selvaro
