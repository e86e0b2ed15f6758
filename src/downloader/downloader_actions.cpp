#include "downloader/downloader_actions.hpp"

#include <optional>
#include <string>
#include <utility>

#include "core/task_context.hpp"
#include "core/utf8.hpp"
#include "downloader/download_task.hpp"
#include "downloader/download_texts.hpp"
#include "downloader/downloader_state.hpp"
#include "downloader/sha256.hpp"

namespace selvaro {

namespace {

// `discard_url`: the other address whose kept start the user agreed to drop.
void start(DownloaderState& state, TaskContext& ctx, std::string discard_url) {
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
  state.other_part->set(std::nullopt);
  ctx.spawn(run_download(state.url, download_folder(state), state.status, std::move(*run), {},
                         state.progress, {std::move(*expected), state.digest}, {},
                         {state.other_part, std::move(discard_url)}));
}

}  // namespace

void start_download(DownloaderState& state, TaskContext& ctx) {
  start(state, ctx, {});
}

std::optional<OtherAddressPart> start_over_offer(const DownloaderState& state) {
  auto other = state.other_part->copy();
  // Only for the download it was found for: the fields may have changed since.
  if (other && (other->url != state.url || other->folder != download_folder(state)))
    return std::nullopt;
  return other;
}

void start_download_over(DownloaderState& state, TaskContext& ctx) {
  if (const auto other = start_over_offer(state)) start(state, ctx, other->other_url);
}

void cancel_download(DownloaderState& state) {
  state.run.cancel();
}

}  // namespace selvaro
