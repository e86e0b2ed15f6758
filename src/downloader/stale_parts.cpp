#include "downloader/stale_parts.hpp"

#include <string_view>
#include <system_error>

#include "downloader/part_meta.hpp"

namespace selvaro {

int remove_stale_parts(const std::filesystem::path& folder, const std::string& spared,
                       std::filesystem::file_time_type now) {
  constexpr std::string_view kMetaSuffix = ".part.meta";
  const std::string spared_name = std::filesystem::path(spared).filename().string();
  int removed = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // Bounded: a huge folder costs one pass, and a folder that cannot be read
  // simply keeps what it holds.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string meta_name = it->path().filename().string();
    if (meta_name.size() <= kMetaSuffix.size() || !meta_name.ends_with(kMetaSuffix)) continue;
    // Notes that are not this program's mark a file that is not its own.
    const auto notes = read_part_meta(it->path().string());
    if (!notes) continue;
    // The part is the one the notes name, and they are its notes only under
    // its name and ".meta": a name cut to fit, or notes written by somebody
    // else under another name, never point at a stranger's file.
    const std::string& part_name = notes->part;
    if (part_name.find('/') != std::string::npos || !part_name.ends_with(".part") ||
        part_name.size() <= std::string_view(".part").size() || meta_name != part_name + ".meta")
      continue;
    if (part_name == spared_name) continue;
    const std::filesystem::path part = folder / part_name;
    std::error_code file_ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(part, file_ec))) continue;
    const auto written = std::filesystem::last_write_time(part, file_ec);
    if (file_ec || now - written <= kPartKeptFor) continue;
    if (std::filesystem::remove(part, file_ec)) ++removed;
    std::filesystem::remove(it->path(), file_ec);
  }
  return removed;
}

}  // namespace selvaro
