// Scan inventories on disk: one file per target text in
// $XDG_STATE_HOME/selvaro/scans/, replaced atomically, the newest
// kMaxKeptTargets targets kept (and at most kMaxKeptBytes together).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "scanner/scan_inventory.hpp"

namespace selvaro {

inline constexpr std::size_t kMaxKeptTargets = 50;
inline constexpr std::uintmax_t kMaxKeptBytes = std::uintmax_t{64} * 1024 * 1024;

class ScanHistoryStore final : public ScanHistory {
 public:
  explicit ScanHistoryStore(std::filesystem::path folder, std::size_t max_targets = kMaxKeptTargets,
                            std::uintmax_t max_bytes = kMaxKeptBytes);

  // A missing file is no inventory. A file that cannot be read or is no
  // inventory is set aside ("<name>.bad", ".bad.2", …) and counts as none.
  std::optional<ScanInventory> previous(const std::string& target) override;
  void keep(ScanInventory inventory) override;
  // Writes each kept inventory (folder 0700, file 0600), then removes the
  // oldest files beyond the bounds; the newest always stays. An inventory
  // that could not be written stays for the next flush.
  void flush() override;

  // The file of a target's inventory (a hash of the text names it).
  std::filesystem::path file_of(const std::string& target) const;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  void prune(const std::filesystem::path& newest);

  std::filesystem::path folder_;
  std::size_t max_targets_;
  std::uintmax_t max_bytes_;
  std::mutex mutex_;                              // one reader or writer of the folder at a time
  std::map<std::string, ScanInventory> waiting_;  // kept, not yet written
};

// <state folder>/selvaro/scans, null when no folder is known.
std::optional<std::filesystem::path> scan_history_folder_from_env();

}  // namespace selvaro
