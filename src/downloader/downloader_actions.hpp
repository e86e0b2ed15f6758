// What the downloader tab's buttons do; GUI thread only.
#pragma once

#include <optional>

#include "downloader/part_meta.hpp"

namespace selvaro {

struct DownloaderState;
class TaskContext;

// Starts a download of the URL field into the folder field, unless the URL
// is blank or the checksum field holds no SHA-256 (then only the status
// says so). The running flag is set before
// this returns, so no second start is possible from the next frame on.
void start_download(DownloaderState& state, TaskContext& ctx);

// The kept start of another address that stopped the last download, while
// the URL and folder fields still name that download; null otherwise.
std::optional<OtherAddressPart> start_over_offer(const DownloaderState& state);
// Starts that download again, removing the other address's kept start
// first; does nothing without such an offer.
void start_download_over(DownloaderState& state, TaskContext& ctx);

// Stops the running download: the start button returns at once, the task
// lets go of the connection within a second and keeps what it received.
void cancel_download(DownloaderState& state);

}  // namespace selvaro
