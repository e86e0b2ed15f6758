#include "scanner/json_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

bool write_export_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace selvaro
