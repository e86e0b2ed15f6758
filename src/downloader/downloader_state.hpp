// The downloader tab's state: its inputs, the status log and the transfer.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/run_guard.hpp"
#include "core/shared.hpp"
#include "downloader/download_texts.hpp"
#include "downloader/transfer_rate.hpp"

namespace selvaro {

// The folder dialog, between the task that waits for the user and the GUI
// thread that owns the folder field.
struct FolderRequest {
  bool open = false;                  // a dialog is waiting for the user
  std::optional<std::string> chosen;  // answered, not yet put into the field
};

struct DownloaderState {
  std::string url;
  std::string folder = ".";
  Shared<std::string> status = make_shared_value<std::string>(kReadyText);
  // The downloads: running while one lasts.
  RunGuard run{RunGuard::Policy::NewestWins};
  // Bytes, length and rate of the running download, for its progress bar.
  Shared<DownloadProgress> progress = make_shared_value<DownloadProgress>();
  // Filled by the folder dialog's task, applied to the folder by the panel.
  Shared<FolderRequest> folder_request = make_shared_value<FolderRequest>();
};

}  // namespace selvaro
