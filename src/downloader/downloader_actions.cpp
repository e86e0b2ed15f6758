#include "downloader/downloader_actions.hpp"

#include <utility>

#include "core/task_context.hpp"
#include "core/utf8.hpp"
#include "downloader/download_task.hpp"
#include "downloader/download_texts.hpp"
#include "downloader/downloader_state.hpp"
#include "downloader/sha256.hpp"

namespace selvaro {

void start_download(DownloaderState& state, TaskContext& ctx) {
  if (trim_unicode(state.url).empty()) {
    state.status->set(kEnterValidUrlText);
    return;
  }
  // Refused before anything is sent.
  auto expected = parse_expected_sha256(state.checksum);
  if (!expected) {
    state.status->set(kBadChecksumText);
    return;
  }
  auto run = state.run.start(ctx.handle());
  state.status->set(kConnectingText);
  state.progress->set({});
  state.digest->set({});
  ctx.spawn(run_download(state.url, download_folder(state), state.status, std::move(*run), {},
                         state.progress, {std::move(*expected), state.digest}));
}

void cancel_download(DownloaderState& state) {
  state.run.cancel();
}

}  // namespace selvaro
