// The system-information source: memory, logical CPUs, OS release, host name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace selvaro {

// Where the figures come from; tests point it at a fixture tree.
struct SystemSource {
  std::filesystem::path proc_root = "/proc";
  std::vector<std::filesystem::path> os_release_files = {"/etc/os-release", "/usr/lib/os-release"};

  std::optional<std::string> os_name() const;     // os-release NAME
  std::optional<std::string> os_version() const;  // os-release VERSION_ID
  std::optional<std::string> host_name() const;
};

struct LogicalCpu {
  unsigned index = 0;
};

// The held system snapshot, refreshed as a whole.
struct SystemSnapshot {
  std::uint64_t total_memory = 0;      // bytes
  std::uint64_t available_memory = 0;  // bytes
  std::vector<LogicalCpu> cpus;

  void refresh(const SystemSource& source);
};

// Reads one key of an os-release file (shell-style quoting undone).
std::optional<std::string> os_release_value(const std::string& content, const std::string& key);

}  // namespace selvaro
