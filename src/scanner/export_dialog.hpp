// The scanner's export button: the desktop's save dialog, then the file.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/shared.hpp"
#include "scanner/scan_result.hpp"

namespace selvaro {

class MacVendorSource;
class TaskContext;

// Where an export reports a file it could not write: one line of text for the
// scanner tab (emptied by the next export that succeeds), and a repaint.
struct ExportReport {
  Shared<std::string> problem;
  std::shared_ptr<TaskContext> ctx;
};

// The export button's task: asks for a path in the desktop's save dialog
// (filters "JSON File", preselected, and "CSV File") and writes the findings
// there, as CSV when the CSV filter or a ".csv" name was chosen, else as
// JSON. Silent on cancel; a file that cannot be written goes to `report`.
// The CSV's makers come from `vendors` (none without it); it is waited for
// on this task's worker when still loading.
asio::awaitable<void> save_file_dialog(std::vector<ScanResult> results, ExportReport report = {},
                                       std::shared_ptr<MacVendorSource> vendors = nullptr);

// Writes `bytes` to `path` through a temporary file beside it, renamed into
// place once complete: a full disk or a crash leaves the old file or none,
// never a truncated one. A new file gets mode 0666 under the umask, a file
// replaced keeps its mode; a symbolic link is followed, not replaced. An
// empty error code means success.
std::error_code write_export_file(const std::string& path, std::string_view bytes);

// The scanner tab's line for a failed export.
std::string export_problem_text(std::string_view path, const std::error_code& error);

}  // namespace selvaro
