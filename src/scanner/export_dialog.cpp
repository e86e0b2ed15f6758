#include "scanner/export_dialog.hpp"

#include <exception>
#include <optional>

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

}  // namespace

asio::awaitable<void> save_file_dialog(std::vector<ScanResult> results) {
  std::optional<SaveChoice> choice;
  try {
    choice = co_await ask_save_path(export_dialog());
  } catch (const std::exception&) {
    co_return;
  }
  if (!choice) co_return;
  const bool csv = export_format_for(choice->filter, choice->path) == ExportFormat::Csv;
  write_export_file(choice->path, csv ? export_csv(results) : export_json(results));
}

}  // namespace selvaro
