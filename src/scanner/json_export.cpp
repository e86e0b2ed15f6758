#include "scanner/json_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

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
    item["mac"] = r.mac;
    item["hostname"] = r.hostname;
    item["port"] = r.port;
    item["status"] = r.status;
    item["latency_ms"] = r.latency_ms;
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
