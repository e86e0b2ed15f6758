// Scan inventories kept in memory, as the file store keeps them between runs.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "scanner/scan_inventory.hpp"

namespace selvaro::testing {

class MemoryHistory final : public ScanHistory {
 public:
  std::optional<ScanInventory> previous(const std::string& target) override {
    const std::lock_guard lock(mutex);
    const auto it = kept.find(target);
    if (it == kept.end()) return std::nullopt;
    return it->second;
  }
  void keep(ScanInventory inventory) override {
    const std::lock_guard lock(mutex);
    kept.insert_or_assign(inventory.target, std::move(inventory));
  }
  void flush() override {}

  std::mutex mutex;
  std::map<std::string, ScanInventory> kept;
};

}  // namespace selvaro::testing
