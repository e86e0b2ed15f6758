#include "platform/system_info.hpp"

#include <fstream>
#include <sstream>
#include <string_view>

#include "core/utf8.hpp"
#include "platform/key_value_file.hpp"

namespace selvaro {
namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

// "MemTotal:  16314444 kB" → bytes.
std::optional<std::uint64_t> meminfo_bytes(const std::string& content, std::string_view key) {
  std::istringstream in(content);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0 || line.size() <= key.size() || line[key.size()] != ':') continue;
    std::istringstream fields(line.substr(key.size() + 1));
    std::uint64_t value = 0;
    std::string unit;
    if (!(fields >> value)) return std::nullopt;
    fields >> unit;
    return unit == "kB" ? value * 1024 : value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> os_release_value(const std::string& content, const std::string& key) {
  // The last assignment counts, as when the shell reads the file.
  auto values = key_values(content, key, {});
  if (values.empty()) return std::nullopt;
  return sanitize_utf8(values.back());
}

namespace {
std::optional<std::string> os_release(const SystemSource& s, const std::string& key) {
  for (const auto& path : s.os_release_files) {
    if (auto content = read_file(path)) return os_release_value(*content, key);
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::string> SystemSource::os_name() const {
  return os_release(*this, "NAME");
}
std::optional<std::string> SystemSource::os_version() const {
  return os_release(*this, "VERSION_ID");
}

std::optional<std::string> SystemSource::host_name() const {
  auto content = read_file(proc_root / "sys/kernel/hostname");
  if (!content) return std::nullopt;
  while (!content->empty() && (content->back() == '\n' || content->back() == '\r'))
    content->pop_back();
  return sanitize_utf8(*content);
}

void SystemSnapshot::refresh(const SystemSource& source) {
  total_memory = 0;
  available_memory = 0;
  cpus.clear();
  if (auto meminfo = read_file(source.proc_root / "meminfo")) {
    total_memory = meminfo_bytes(*meminfo, "MemTotal").value_or(0);
    available_memory = meminfo_bytes(*meminfo, "MemAvailable").value_or(0);
  }
  // One "cpuN" line per logical CPU in /proc/stat.
  if (auto stat = read_file(source.proc_root / "stat")) {
    std::istringstream in(*stat);
    std::string line;
    while (std::getline(in, line)) {
      if (line.size() > 3 && line.rfind("cpu", 0) == 0 && line[3] >= '0' && line[3] <= '9') {
        cpus.push_back(LogicalCpu{static_cast<unsigned>(std::stoul(line.substr(3)))});
      }
    }
  }
}

}  // namespace selvaro
