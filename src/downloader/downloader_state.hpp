// The downloader tab's state: its inputs, the status log and the transfer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/run_guard.hpp"
#include "core/shared.hpp"
#include "downloader/transfer_rate.hpp"

namespace selvaro {

struct DownloaderState {
  std::string download_url;
  std::string download_dir = ".";
  Shared<std::string> download_status = make_shared_value<std::string>("Bereit für Downloads.");
  SharedFlag is_downloading = make_flag(false);
  std::shared_ptr<std::atomic<std::uint64_t>> download_run_id =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  // Starts and ends downloads over the two fields above.
  RunGuard download_guard{is_downloading, download_run_id, RunGuard::Policy::NewestWins};
  // Bytes, length and rate of the running download, for its progress bar.
  Shared<DownloadProgress> download_progress = make_shared_value<DownloadProgress>();
};

}  // namespace selvaro
