// The JSON export of scan findings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scanner/scan_result.hpp"

namespace selvaro {

// The export file's bytes: a JSON array of one object per finding (keys ip,
// mac, hostname, port, status, latency_ms in that order), indented by two
// spaces, "[]" for no findings, no line feed after the closing bracket.
// Byte sequences that are not valid UTF-8 are written as U+FFFD.
std::string export_json(const std::vector<ScanResult>& results);

// Writes `bytes` to `path` (created with mode 0666 before the umask,
// truncated when present). False on any failure; what was written stays.
bool write_export_file(const std::string& path, std::string_view bytes);

}  // namespace selvaro
