#include "downloader/downloader_actions.hpp"

#include <utility>

#include "core/task_context.hpp"
#include "core/utf8.hpp"
#include "downloader/download_task.hpp"
#include "downloader/download_texts.hpp"
#include "downloader/downloader_state.hpp"

namespace selvaro {

void start_download(DownloaderState& state, TaskContext& ctx) {
  if (trim_unicode(state.url).empty()) {
    state.status->set(kEnterValidUrlText);
    return;
  }
  auto run = state.run.start(ctx.handle());
  state.status->set(kConnectingText);
  state.progress->set({});
  ctx.spawn(run_download(state.url, download_folder(state), state.status, std::move(*run), {},
                         state.progress));
}

}  // namespace selvaro
