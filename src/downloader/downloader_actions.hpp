// What the downloader tab's buttons do; GUI thread only.
#pragma once

namespace selvaro {

struct DownloaderState;
class TaskContext;

// Starts a download of the URL field into the folder field, unless the URL
// is blank or the checksum field holds no SHA-256 (then only the status
// says so). The running flag is set before
// this returns, so no second start is possible from the next frame on.
void start_download(DownloaderState& state, TaskContext& ctx);

// Stops the running download: the start button returns at once, the task
// lets go of the connection within a second and keeps what it received.
void cancel_download(DownloaderState& state);

}  // namespace selvaro
