#include "scanner/export_dialog.hpp"

#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <optional>

#include "core/task_context.hpp"
#include "core/utf8.hpp"
#include "net/mac_vendors.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_dialogs.hpp"
#include "scanner/csv_export.hpp"
#include "scanner/json_export.hpp"

namespace selvaro {
namespace {

SaveDialog export_dialog() {
  SaveDialog dialog;
  dialog.suggested_name = "scan_export.json";
  dialog.filters = {{kJsonFilterName, {"json"}}, {kCsvFilterName, {"csv"}}};
  return dialog;
}

void report_outcome(const ExportReport& report, std::string text) {
  if (!report.problem) return;
  const bool changed = report.problem->with([&](std::string& line) {
    if (line == text) return false;
    line = std::move(text);
    return true;
  });
  if (changed && report.ctx) report.ctx->request_repaint();
}

}  // namespace

std::error_code write_export_file(const std::string& path, std::string_view bytes) {
  if (path.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  std::filesystem::path target(path);
  std::error_code error;
  // The file a link points to is the one the user chose; the link stays.
  if (std::filesystem::is_symlink(target, error)) {
    const auto resolved = std::filesystem::weakly_canonical(target, error);
    if (error) return error;
    target = resolved;
  }
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  const mode_t mode = exists && S_ISREG(st.st_mode) ? static_cast<mode_t>(st.st_mode & 07777)
                                                    : mode_under_umask(0666);
  return replace_file_atomically(target, bytes, mode);
}

std::string export_problem_text(std::string_view path, const std::error_code& error) {
  return "Export fehlgeschlagen (" + sanitize_utf8(path) + ": " + error.message() + ").";
}

asio::awaitable<void> save_file_dialog(std::vector<ScanResult> results, ExportReport report,
                                       std::shared_ptr<MacVendorSource> vendors) {
  std::optional<SaveChoice> choice;
  try {
    choice = co_await ask_save_path(export_dialog());
  } catch (const std::exception&) {
    co_return;
  }
  if (!choice) co_return;
  const bool csv = export_format_for(choice->filter, choice->path) == ExportFormat::Csv;
  std::shared_ptr<const MacVendors> makers;
  if (csv && vendors) makers = vendors->get();  // loaded once; later exports find it ready
  const auto error = write_export_file(
      choice->path, csv ? export_csv(results, makers.get()) : export_json(results));
  report_outcome(report, error ? export_problem_text(choice->path, error) : std::string());
}

}  // namespace selvaro
