// Makers of hardware addresses, from the IEEE registries that Debian's
// ieee-data package keeps as CSV files.
#pragma once

#include "net/mac_address.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selvaro {

class TaskContext;

// What a locally administered address (bit 0x02 of the first byte set) is
// called instead of a maker: phones and laptops pick such addresses at random.
inline constexpr const char* kLocallyAdministeredText = "lokal verwaltet (zufällige Adresse)";

// The assignments of the registries: 24-bit (MA-L), 28-bit (MA-M) and
// 36-bit (MA-S, and the older IAB) prefixes with their organisation's name.
// Immutable once built; any thread may read it.
class MacVendors {
 public:
  // Adds the rows of one registry file (CSV with the columns Registry,
  // Assignment, Organization Name, …; quoted fields may hold commas and
  // doubled quotes). The prefix length follows from the assignment's hex
  // digits: 6, 7 or 9. The header and malformed rows are skipped. Returns
  // how many rows were taken. Call finish() once all files are in.
  std::size_t add_csv(std::string_view text);
  // Sorts the prefixes for lookup; the first row of a prefix wins.
  void finish();

  // The organisation of the longest registered prefix (36, then 28, then
  // 24 bits) of `mac`; empty when none is registered.
  std::string_view maker(const std::array<std::uint8_t, 6>& mac) const;

  std::size_t size() const;
  // Bytes held, for the memory bound.
  std::size_t memory_bytes() const;

  // Reads oui.csv, mam.csv, oui36.csv and iab.csv from the first folder of
  // `folders` that holds oui.csv; an empty registry when none does.
  static MacVendors load(const std::vector<std::filesystem::path>& folders);

 private:
  struct Entry {
    std::uint64_t prefix;  // the address's top bits
    std::uint32_t name_at;
    std::uint32_t name_size;
    bool operator<(const Entry& other) const { return prefix < other.prefix; }
  };
  static constexpr std::array<unsigned, 3> kPrefixBits = {36, 28, 24};

  std::string_view name(const Entry& entry) const;

  std::array<std::vector<Entry>, 3> entries_;  // by kPrefixBits
  std::string names_;                          // every distinct name, back to back
};

// The registry folders in order of preference: update-ieee-data refreshes
// /var/lib/ieee-data; the package ships /usr/share/ieee-data.
std::vector<std::filesystem::path> ieee_data_folders();

// What the MAC cell's tooltip and the export's `vendor` column say about a
// hardware address text: the maker, kLocallyAdministeredText, or null
// (no address, loopback's all-zero one, or none registered; `vendors` may be
// null while loading).
std::string maker_text(const MacVendors* vendors, std::string_view mac);

// The registry, loaded once on first demand. Made as a shared_ptr, so that
// its background load can hold it.
class MacVendorSource : public std::enable_shared_from_this<MacVendorSource> {
 public:
  explicit MacVendorSource(std::vector<std::filesystem::path> folders = ieee_data_folders())
      : folders_(std::move(folders)) {}

  // The registry when loaded, else null. Never blocks; any thread.
  std::shared_ptr<const MacVendors> ready() const {
    const std::lock_guard lock(loaded_mutex_);
    return loaded_;
  }
  // Starts the load on the runtime's blocking pool unless it has begun;
  // asks `ctx` for a repaint when it is done. Returns at once (GUI thread).
  void start(TaskContext& ctx);
  // The registry, loading it here first when nobody has yet, else waiting
  // for the load under way. Blocks: never on the GUI thread.
  std::shared_ptr<const MacVendors> get();

 private:
  std::vector<std::filesystem::path> folders_;
  std::once_flag once_;
  std::atomic<bool> started_{false};
  // A mutex rather than std::atomic<std::shared_ptr>: GCC 12's lock bit inside
  // the pointer is invisible to ThreadSanitizer, which then reports every
  // frame's read against the load's write.
  mutable std::mutex loaded_mutex_;
  std::shared_ptr<const MacVendors> loaded_;
};

}  // namespace selvaro
