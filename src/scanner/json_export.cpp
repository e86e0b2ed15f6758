#include "scanner/json_export.hpp"

#include <nlohmann/json.hpp>

#include "scanner/finding_texts.hpp"

namespace selvaro {

std::string export_json(const std::vector<ScanResult>& results) {
  if (results.empty()) return "[]";
  // Finding by finding, each indented one level further as the array's
  // element, rather than as one document tree: the tree would take several
  // times the findings' own memory for a long list. The bytes are the same.
  std::string out = "[";
  for (const auto& r : results) {
    nlohmann::ordered_json item;
    item["ip"] = r.ip;
    item["mac"] = mac_text(r);
    item["hostname"] = host_name_text(r);
    item["port"] = r.port;
    item["status"] = finding_text(r.kind);
    item["latency_ms"] = r.latency_ms;
    // After the fixed keys, which an attribute of the same name never replaces.
    for (const FindingAttribute& a : r.attributes)
      if (!item.contains(a.key)) item[a.key] = a.value;
    // Replacing invalid UTF-8 instead of throwing: a finding's text can never
    // abort an export. Strings carry line feeds only escaped.
    const std::string text =
        item.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    out += &r == &results.front() ? "\n  " : ",\n  ";
    for (const char c : text) {
      out += c;
      if (c == '\n') out += "  ";
    }
  }
  out += "\n]";
  return out;
}

}  // namespace selvaro
