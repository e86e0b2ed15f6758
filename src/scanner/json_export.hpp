// The JSON export of scan findings.
#pragma once

#include <string>
#include <vector>

#include "scanner/scan_result.hpp"

namespace selvaro {

// The export file's bytes: a JSON array of one object per finding (keys ip,
// mac, hostname, port, status, latency_ms in that order, then the step's
// attributes; the hostname is the best name, whichever source gave it),
// indented by two spaces, "[]" for no findings, no line feed after the
// closing bracket.
// Byte sequences that are not valid UTF-8 are written as U+FFFD.
std::string export_json(const std::vector<ScanResult>& results);

}  // namespace selvaro
