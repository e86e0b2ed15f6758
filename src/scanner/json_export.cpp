#include "scanner/json_export.hpp"

#include <nlohmann/json.hpp>

namespace selvaro {

std::string export_json(const std::vector<ScanResult>& results) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& r : results) {
    nlohmann::ordered_json item;
    item["ip"] = r.ip;
    item["mac"] = r.mac;
    item["hostname"] = r.hostname;
    item["port"] = r.port;
    item["status"] = r.status;
    item["latency_ms"] = r.latency_ms;
    list.push_back(std::move(item));
  }
  // Replacing invalid UTF-8 instead of throwing: a finding's text can never
  // abort an export.
  return list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace selvaro
