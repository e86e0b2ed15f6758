// The download task: fetches one URL over HTTP(S) into a file in a folder
// and reports every step through the shared status text.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/run_guard.hpp"
#include "core/shared.hpp"
#include "downloader/part_meta.hpp"
#include "downloader/sha256.hpp"
#include "downloader/transfer_rate.hpp"

namespace selvaro {

// A transfer moving fewer than `bytes_per_second` for `period` is given up.
struct StallLimit {
  long bytes_per_second = 1;
  std::chrono::seconds period{60};
};

// A dropped connection (reset, time-out, body cut short) is tried again
// `count` times, after pauses of `first_pause`, twice that, four times that…;
// each try goes on from what came before.
struct Retries {
  int count = 3;
  std::chrono::milliseconds first_pause{1000};
};

// The body's SHA-256: compared with `expected` (lower-case hex, empty for
// none) before the file takes its name; reported through `digest`.
struct DigestCheck {
  std::string expected;
  Shared<DownloadDigest> digest;  // may be empty
};

// A kept start of this program from another address, where this download's
// own would go: the download stops and tells `blocked` (when given). Only
// the kept start of `discard_url`, the address the user agreed to drop, is
// removed so that the download can start over.
struct OtherPartChoice {
  Shared<std::optional<OtherAddressPart>> blocked;  // may be empty
  std::string discard_url;                          // empty: nothing is removed
};

// Runs the transfer on the runtime's blocking pool. Sets the status texts,
// then ends `run` (the running flag falls, one last repaint). Gives up
// within about a second once the runtime shuts down or `run` is cancelled.
// A kept "<name>.part" of the same URL is taken up where it ended. When
// given, `progress` follows the final answer's body: bytes, length and rate.
asio::awaitable<void> run_download(std::string url, std::string folder, Shared<std::string> status,
                                   RunGuard::Run run, StallLimit stall = {},
                                   Shared<DownloadProgress> progress = nullptr,
                                   DigestCheck check = {}, Retries retries = {},
                                   OtherPartChoice other_part = {});

}  // namespace selvaro
