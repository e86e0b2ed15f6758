#include "scanner/scan_history_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/kept_file.hpp"
#include "platform/user_dirs.hpp"

namespace selvaro {
namespace {

// A full inventory is some 8 MB; a larger file is not ours.
constexpr std::size_t kMaxFileSize = std::size_t{32} * 1024 * 1024;
constexpr const char* kExtension = ".json";

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

// Each folder only for the user: it tells which networks they scan.
std::error_code make_folders(const std::filesystem::path& folder) {
  std::filesystem::path at;
  for (const auto& part : folder) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  }
  return {};
}

}  // namespace

ScanHistoryStore::ScanHistoryStore(std::filesystem::path folder, std::size_t max_targets,
                                   std::uintmax_t max_bytes)
    : folder_(std::move(folder)), max_targets_(max_targets), max_bytes_(max_bytes) {}

std::filesystem::path ScanHistoryStore::file_of(const std::string& target) const {
  char name[32];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(fnv1a(target)));
  return folder_ / (std::string(name) + kExtension);
}

std::optional<ScanInventory> ScanHistoryStore::previous(const std::string& target) {
  const std::lock_guard lock(mutex_);
  if (const auto it = waiting_.find(target); it != waiting_.end()) return it->second;
  const std::filesystem::path file = file_of(target);
  const KeptFileText read = read_kept_file(file, kMaxFileSize);
  if (read.error == ENOENT || read.error == ENOTDIR) return std::nullopt;
  std::optional<ScanInventory> inventory;
  if (read.error == 0 && read.problem.empty()) inventory = parse_inventory(read.text);
  if (!inventory) {
    // Damaged: out of the way, so that this run's inventory can take its place.
    set_aside_file(file);
    return std::nullopt;
  }
  // Two texts of one hash: the other target's inventory stays, this one has none.
  if (inventory->target != target) return std::nullopt;
  return inventory;
}

void ScanHistoryStore::keep(ScanInventory inventory) {
  const std::lock_guard lock(mutex_);
  std::string target = inventory.target;
  waiting_.insert_or_assign(std::move(target), std::move(inventory));
}

void ScanHistoryStore::flush() {
  const std::lock_guard lock(mutex_);
  if (waiting_.empty() || make_folders(folder_)) return;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    const std::filesystem::path file = file_of(it->first);
    if (replace_file_atomically(file, inventory_json(it->second), 0600)) {
      ++it;
      continue;
    }
    it = waiting_.erase(it);
    prune(file);
  }
}

void ScanHistoryStore::prune(const std::filesystem::path& newest) {
  struct Kept {
    std::filesystem::path path;
    std::filesystem::file_time_type time;
    std::uintmax_t size;
  };
  std::vector<Kept> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    const std::filesystem::path& p = entry.path();
    if (p.extension() != kExtension || p.filename().string().front() == '.') continue;
    std::error_code e;
    if (!entry.is_regular_file(e)) continue;
    const auto time = entry.last_write_time(e);
    const auto size = entry.file_size(e);
    if (!e) files.push_back({p, time, size});
  }
  // Newest first; the one just written first of all, whatever the clock says.
  std::sort(files.begin(), files.end(), [&](const Kept& a, const Kept& b) {
    if ((a.path == newest) != (b.path == newest)) return a.path == newest;
    return a.time > b.time;
  });
  std::uintmax_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    total += files[i].size;
    if (i > 0 && (i >= max_targets_ || total > max_bytes_))
      std::filesystem::remove(files[i].path, error);
  }
}

std::optional<std::filesystem::path> scan_history_folder_from_env() {
  const auto state = state_home_from_env();
  if (!state) return std::nullopt;
  return *state / "selvaro" / "scans";
}

}  // namespace selvaro
