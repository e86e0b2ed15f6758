// The downloader tab's state: its inputs, the status log and the transfer.
#pragma once

#include <string>

#include "core/shared.hpp"
#include "downloader/transfer_rate.hpp"

namespace selvaro {

struct DownloaderState {
  std::string download_url;
  std::string download_dir = ".";
  Shared<std::string> download_status = make_shared_value<std::string>("Bereit für Downloads.");
  SharedFlag is_downloading = make_flag(false);
  // Bytes, length and rate of the running download, for its progress bar.
  Shared<DownloadProgress> download_progress = make_shared_value<DownloadProgress>();
};

}  // namespace selvaro
