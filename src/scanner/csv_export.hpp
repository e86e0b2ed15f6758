// The CSV form of the export and the choice between CSV and JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/scan_result.hpp"

namespace selvaro {

class MacVendors;

// RFC 4180: the header row
// "ip,mac,hostname,port,status,latency_ms,vendor,name_source,model,kind,service,
// tls_subject,tls_not_after,tls_days_left,tls_verified,ipv6"
// and a column per attribute key, then one row per finding in list order:
// its `hostname` the best name and `name_source` where that came from, its
// `vendor` the maker_text of its hardware address (`vendors` may be null: no
// registry), `model` the device's own and `kind` the id of its device kind
// (empty when unknown); `service` the service_cell_text of what answers on
// the port, the `tls_` cells its certificate's subject CN, end (ISO date,
// UTC), days left and whether it verifies ("true"/"false"), all empty when
// unknown; every line ends with CR LF; a field holding a comma, a double
// quote, CR or LF is quoted, its quotes doubled. A text field starting with
// '=', '+', '-', '@', tab or CR gets a leading "'", so that no spreadsheet
// runs it as a formula. UTF-8: byte sequences that are not valid UTF-8 are
// written as U+FFFD.
std::string export_csv(const std::vector<ScanResult>& results, const MacVendors* vendors);

enum class ExportFormat { Json, Csv };

inline constexpr const char* kJsonFilterName = "JSON File";
inline constexpr const char* kCsvFilterName = "CSV File";

// CSV when the dialog reports the CSV filter as chosen or the path ends in
// ".csv" (any case); JSON otherwise.
ExportFormat export_format_for(const std::optional<std::string>& chosen_filter,
                               std::string_view path);

}  // namespace selvaro
