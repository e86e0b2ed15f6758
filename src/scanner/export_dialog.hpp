// The scanner's export button: the desktop's save dialog, then the file.
#pragma once

#include <asio/awaitable.hpp>
#include <vector>

#include "scanner/scan_result.hpp"

namespace selvaro {

// The export button's task: asks for a path in the desktop's save dialog
// (filters "JSON File", preselected, and "CSV File") and writes the findings
// there, as CSV when the CSV filter or a ".csv" name was chosen, else as
// JSON. Silent on cancel and on every failure.
asio::awaitable<void> save_file_dialog(std::vector<ScanResult> results);

}  // namespace selvaro
