#include "downloader/downloader_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <asio/awaitable.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/utf8.hpp"
#include "downloader/download_texts.hpp"
#include "downloader/downloader_actions.hpp"
#include "downloader/downloader_state.hpp"
#include "downloader/transfer_rate.hpp"
#include "platform/file_dialogs.hpp"
#include "ui/gui_context.hpp"
#include "ui/widgets.hpp"

namespace selvaro {
namespace {

// The usual width of a single-line field; a fixed-fit grid column would
// otherwise size itself from its own content and drift for several frames.
constexpr float kFieldWidth = 280.0f;
constexpr float kProgressWidth = 200.0f;
// Room for the 64 digits of a SHA-256.
constexpr float kChecksumWidth = 600.0f;
const ImVec4 kMismatchRed{0.95f, 0.35f, 0.35f, 1.0f};
const ImVec4 kMatchGreen{0.35f, 0.85f, 0.35f, 1.0f};

// Waits for the user's folder without holding the GUI thread; the answer is
// left for the panel, which alone writes the folder field.
asio::awaitable<void> ask_download_folder(Shared<FolderRequest> request,
                                          std::shared_ptr<TaskContext> ctx) {
  std::optional<std::string> chosen;
  try {
    chosen = co_await ask_folder();
  } catch (const std::exception&) {
  }
  request->with([&](FolderRequest& r) {
    r.open = false;
    r.chosen = std::move(chosen);
  });
  ctx->request_repaint();
}

struct FolderDialogView {
  bool open = false;     // a dialog is waiting for the user
  bool applied = false;  // its answer went into the field in this frame
};

// Puts a folder the dialog answered with into the field.
FolderDialogView apply_folder_answer(DownloaderState& state) {
  std::optional<std::string> chosen;
  const bool open = state.folder_request->with([&](FolderRequest& r) {
    chosen = std::exchange(r.chosen, std::nullopt);
    return r.open;
  });
  // Cancelled or no dialog available: the folder stays as it is.
  if (chosen) set_download_folder(state, *chosen);
  return {open, chosen.has_value()};
}

void draw_inputs(DownloaderState& state, GuiContext& ctx) {
  const FolderDialogView dialog = apply_folder_answer(state);
  // Cell padding is half the spacing on each side: 10 between columns, 8 between rows.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5.0f, 4.0f));
  if (ImGui::BeginTable("download_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();  // on the field's baseline
    ui::label("Direkte Media/Datei-URL:");
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(kFieldWidth);
    ImGui::InputText("##download_url", &state.url);
    ui::whole_text_tooltip(state.url);

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ui::label("Zielverzeichnis:");
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(kFieldWidth);
    // A field being typed in shows its own copy of the text: it lets go of
    // the keyboard so that the chosen folder shows and stays.
    if (dialog.applied && ImGui::GetActiveID() == ImGui::GetID("##download_dir"))
      ImGui::ClearActiveID();
    ImGui::InputText("##download_dir", &state.folder);
    ui::whole_text_tooltip(state.folder);
    ImGui::SameLine();
    // One dialog at a time; the window goes on drawing while it is open.
    ImGui::BeginDisabled(dialog.open);
    if (ImGui::Button("📁 Ordner wählen")) {
      state.folder_request->with([](FolderRequest& r) { r.open = true; });
      ctx.spawn(ask_download_folder(state.folder_request, ctx.handle()));
    }
    ImGui::EndDisabled();

    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ui::label("Prüfsumme (SHA-256, optional)");
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(kChecksumWidth);
    ImGui::InputText("##download_checksum", &state.checksum);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void draw_status(const DownloaderState& state, const DownloadDigest& digest) {
  // Copied under the lock, drawn without it.
  std::string text = state.status->copy();
  // A body that is not what the user expected: the status, both sums, in red.
  const bool red = digest.mismatch && !state.run.running();
  if (red) ImGui::PushStyleColor(ImGuiCol_Text, kMismatchRed);
  const auto lines = static_cast<float>(std::count(text.begin(), text.end(), '\n') + 1);
  const float height =
      std::max(4.0f, lines) * ImGui::GetTextLineHeight() + ImGui::GetStyle().FramePadding.y * 2.0f;
  ImGui::InputTextMultiline("##download_status", &text, ImVec2(-FLT_MIN, height),
                            ImGuiInputTextFlags_ReadOnly);
  if (red) ImGui::PopStyleColor();
}

// The finished file's SHA-256, to be compared with a published one.
void draw_digest(const DownloaderState& state, const DownloadDigest& digest) {
  if (state.run.running() || digest.sha256.empty() || digest.mismatch) return;
  ui::space(8.0f);
  ImGui::AlignTextToFramePadding();
  ui::label("SHA-256: " + digest.sha256);
  ImGui::SameLine();
  if (ImGui::Button("Kopieren##sha256")) ImGui::SetClipboardText(digest.sha256.c_str());
  if (digest.verified) {
    ImGui::SameLine();
    ui::colored(kMatchGreen, "✅ entspricht der erwarteten Prüfsumme");
  }
}

// Beside the busy row: a bar once the length is known, then the rate.
void draw_progress(const DownloadProgress& progress) {
  if (progress.total > 0) {
    ImGui::SameLine();
    // As tall as the row, so that its text shares the row's baseline.
    ui::progress_bar(static_cast<float>(static_cast<double>(progress.received) /
                                        static_cast<double>(progress.total)),
                     ImVec2(kProgressWidth, ImGui::GetFrameHeight()),
                     percent_text(progress.received, progress.total));
  }
  if (progress.bytes_per_second) {
    ImGui::SameLine();
    ui::label(rate_text(*progress.bytes_per_second));
  }
}

}  // namespace

void draw_downloader_panel(DownloaderState& state, GuiContext& ctx) {
  ui::strong("Nativer HTTP/Media Downloader (Asynchron via libcurl)");
  ui::space(8.0f);
  draw_inputs(state, ctx);
  ui::space(12.0f);

  if (state.run.running()) {
    // As tall as the button it replaces, so that nothing below moves.
    ImGui::AlignTextToFramePadding();
    ui::spinner(ctx);
    ImGui::SameLine();
    ui::label("Download läuft...");
    // Before the bar and the rate, which come and go: the button stays put.
    ImGui::SameLine();
    if (ImGui::Button("⏹️ Abbrechen")) cancel_download(state);
    draw_progress(state.progress->copy());
  } else {
    if (ImGui::Button("📥 Nativ Herunterladen")) start_download(state, ctx);
    // Another address's kept start stopped this download: the user may drop it.
    if (!state.run.running() && start_over_offer(state)) {
      ImGui::SameLine();
      if (ImGui::Button("🔄 Neu beginnen")) start_download_over(state, ctx);
    }
  }

  ui::space(16.0f);
  ImGui::Separator();
  ui::space(8.0f);
  ui::strong("Status-Protokoll:");
  const DownloadDigest digest = state.digest->copy();
  draw_status(state, digest);
  draw_digest(state, digest);
}

}  // namespace selvaro
