// What the downloader tab's buttons do; GUI thread only.
#pragma once

namespace selvaro {

struct DownloaderState;
class TaskContext;

// Starts a download of the URL field into the folder field, unless the URL
// is blank (then only the status says so). The running flag is set before
// this returns, so no second start is possible from the next frame on.
void start_download(DownloaderState& state, TaskContext& ctx);

}  // namespace selvaro
