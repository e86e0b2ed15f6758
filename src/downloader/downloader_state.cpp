#include "downloader/downloader_state.hpp"

#include <utility>

#include "core/utf8.hpp"

namespace selvaro {

void set_download_folder(DownloaderState& state, std::string path_bytes) {
  state.folder = sanitize_utf8(path_bytes);
  state.folder_bytes = std::move(path_bytes);
}

std::string download_folder(const DownloaderState& state) {
  // A folder typed over it, or set without its bytes, is taken as shown.
  if (sanitize_utf8(state.folder_bytes) == state.folder) return state.folder_bytes;
  return state.folder;
}

}  // namespace selvaro
