// The downloader tab's state: its inputs, the status log and the transfer.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/run_guard.hpp"
#include "core/shared.hpp"
#include "downloader/download_texts.hpp"
#include "downloader/part_meta.hpp"
#include "downloader/sha256.hpp"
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
  // The folder field's text, always valid UTF-8.
  std::string folder = ".";
  // The folder last chosen or configured, as raw path bytes: its name need
  // not be UTF-8. Downloads go there while the field still shows it.
  std::string folder_bytes = ".";
  // The SHA-256 the user expects, as typed; may be blank.
  std::string checksum;
  Shared<std::string> status = make_shared_value<std::string>(kReadyText);
  // The downloads: running while one lasts.
  RunGuard run{RunGuard::Policy::NewestWins};
  // Bytes, length and rate of the running download, for its progress bar.
  Shared<DownloadProgress> progress = make_shared_value<DownloadProgress>();
  // The last finished download's SHA-256.
  Shared<DownloadDigest> digest = make_shared_value<DownloadDigest>();
  // A kept start of another address stopped the last download; the panel
  // offers to drop it and start over.
  Shared<std::optional<OtherAddressPart>> other_part =
      make_shared_value<std::optional<OtherAddressPart>>();
  // Filled by the folder dialog's task, applied to the folder by the panel.
  Shared<FolderRequest> folder_request = make_shared_value<FolderRequest>();
};

// Takes a folder from the folder dialog or the user's settings: kept as it
// is for the downloads, shown with replacement characters where its bytes
// are not UTF-8.
void set_download_folder(DownloaderState& state, std::string path_bytes);

// The folder a download started now goes to: the raw bytes behind the field
// while it shows them, else the field's text as typed.
std::string download_folder(const DownloaderState& state);

}  // namespace selvaro
