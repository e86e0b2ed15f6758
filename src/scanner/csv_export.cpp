#include "scanner/csv_export.hpp"

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "net/mac_vendors.hpp"

namespace selvaro {
namespace {

// A spreadsheet takes a cell starting with one of these for a formula; host
// names can come from /etc/hosts, mDNS or a directory, so none is trusted.
bool looks_like_formula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

void append_field(std::string& out, std::string_view raw) {
  std::string text = sanitize_utf8(raw);
  if (looks_like_formula(text)) text.insert(text.begin(), '\'');
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string export_csv(const std::vector<ScanResult>& results, const MacVendors* vendors) {
  std::string out = "ip,mac,hostname,port,status,latency_ms,vendor,ipv6\r\n";
  for (const auto& r : results) {
    append_field(out, r.ip);
    out += ',';
    append_field(out, r.mac);
    out += ',';
    append_field(out, r.hostname);
    out += ',';
    out += std::to_string(r.port);
    out += ',';
    append_field(out, r.status);
    out += ',';
    out += std::to_string(r.latency_ms);
    out += ',';
    append_field(out, maker_text(vendors, r.mac));
    out += ',';
    append_field(out, r.ipv6);
    out += "\r\n";
  }
  return out;
}

ExportFormat export_format_for(const std::optional<std::string>& chosen_filter,
                               std::string_view path) {
  if (chosen_filter && *chosen_filter == kCsvFilterName) return ExportFormat::Csv;
  return ascii_iends_with(path, ".csv") ? ExportFormat::Csv : ExportFormat::Json;
}

}  // namespace selvaro
