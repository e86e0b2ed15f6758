#include "downloader/stale_parts.hpp"

#include <string_view>
#include <system_error>

#include "downloader/part_meta.hpp"

namespace selvaro {

int remove_stale_parts(const std::filesystem::path& folder, const std::string& spared,
                       std::filesystem::file_time_type now) {
  constexpr std::string_view kMetaSuffix = ".part.meta";
  int removed = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // Bounded: a huge folder costs one pass, and a folder that cannot be read
  // simply keeps what it holds.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string meta = it->path().string();
    if (meta.size() <= kMetaSuffix.size() || !meta.ends_with(kMetaSuffix)) continue;
    const std::string part = meta.substr(0, meta.size() - std::string_view(".meta").size());
    if (part == spared) continue;
    std::error_code file_ec;
    if (!std::filesystem::is_regular_file(part, file_ec)) continue;
    const auto written = std::filesystem::last_write_time(part, file_ec);
    if (file_ec || now - written <= kPartKeptFor) continue;
    // Notes that are not this program's mark a file that is not its own.
    if (!read_part_meta(meta)) continue;
    if (std::filesystem::remove(part, file_ec)) ++removed;
    std::filesystem::remove(meta, file_ec);
  }
  return removed;
}

}  // namespace selvaro
