#include "scanner/csv_export.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "net/mac_vendors.hpp"
#include "scanner/finding_texts.hpp"
#include "scanner/service_cells.hpp"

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

// What answers on the port: its cell text and its certificate's subject, end
// (ISO date, UTC), days left and whether it verifies; empty cells when unknown.
void append_service_fields(std::string& out, const ScanResult& r) {
  const TlsFacts* tls = r.service && r.service->tls ? &*r.service->tls : nullptr;
  out += ',';
  append_field(out, service_cell_text(r));
  out += ',';
  if (tls) append_field(out, tls->subject_cn);
  out += ',';
  if (tls) out += utc_iso_date(tls->not_after);
  out += ',';
  if (tls) out += std::to_string(tls->days_left);
  out += ',';
  if (tls) out += tls->verified ? "true" : "false";
}

}  // namespace

std::string export_csv(const std::vector<ScanResult>& results, const MacVendors* vendors) {
  // The steps' attributes get a column each after the fixed ones, in the
  // order they first appear; a list without any keeps the fixed columns alone.
  std::vector<std::string> extra;
  for (const auto& r : results)
    for (const FindingAttribute& a : r.attributes)
      if (std::find(extra.begin(), extra.end(), a.key) == extra.end()) extra.push_back(a.key);
  std::string out =
      "ip,mac,hostname,port,status,latency_ms,vendor,name_source,model,kind,service,tls_subject,"
      "tls_not_after,tls_days_left,tls_verified,ipv6";
  for (const std::string& key : extra) {
    out += ',';
    append_field(out, key);
  }
  out += "\r\n";
  for (const auto& r : results) {
    append_field(out, r.ip);
    out += ',';
    append_field(out, mac_text(r));
    out += ',';
    append_field(out, host_name_text(r));
    out += ',';
    out += std::to_string(r.port);
    out += ',';
    append_field(out, finding_text(r.kind));
    out += ',';
    out += std::to_string(r.latency_ms);
    out += ',';
    append_field(out, maker_text(vendors, mac_text(r)));
    out += ',';
    append_field(out, name_source_text(r));
    out += ',';
    append_field(out, r.device.model);
    out += ',';
    append_field(out, r.device.kind);
    append_service_fields(out, r);
    out += ',';
    append_field(out, r.ipv6);
    for (const std::string& key : extra) {
      out += ',';
      const auto it = std::find_if(r.attributes.begin(), r.attributes.end(),
                                   [&](const FindingAttribute& a) { return a.key == key; });
      if (it != r.attributes.end()) append_field(out, it->value);
    }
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
