// The order in which the results table shows the findings: arrival order, or
// sorted by one column. The list itself always keeps arrival order; this is
// an index over it, rebuilt only when the list or the chosen order changes.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/scan_result.hpp"

namespace selvaro {

enum class SortColumn : std::uint8_t { Ip, Mac, Hostname, Device, Port, Service, Status, Latency };

struct SortOrder {
  std::optional<SortColumn> column;  // null: arrival order
  bool descending = false;

  bool operator==(const SortOrder&) const = default;
};

// A click on a column's header: ascending, then descending, then arrival
// order again; a click on another column starts it ascending.
SortOrder next_sort_order(SortOrder current, SortColumn clicked);

// Numeric sort key of an address text: IPv4 before IPv6, each by its bytes;
// texts that are no address come last (family 2, compared as text).
struct AddressKey {
  std::uint8_t family = 2;
  std::array<std::uint8_t, 16> bytes{};

  auto operator<=>(const AddressKey&) const = default;
};
AddressKey address_key(std::string_view ip);

class MacVendors;

class ResultOrder {
 public:
  SortOrder order() const { return order_; }
  void set_order(SortOrder order) { order_ = order; }

  // The display order of `rows` as indices into it; empty while the order is
  // arrival order (draw the rows as they are). `generation` names the list's
  // content: a new value means the list was replaced, so everything is
  // sorted anew; with the same value, rows beyond those seen are appended
  // findings and are merged into the index. A row's name, device facts and
  // service may change in place meanwhile: it is ordered by the Hostname,
  // Gerät and Dienst texts it had when it was indexed, so that it keeps its
  // place (and the merge its footing) until the order or the list changes.
  // Rows without a Gerät or Dienst text come last either way. `vendors` names
  // the makers in the Gerät texts; its arrival sorts that column anew once.
  std::span<const std::uint32_t> view(const std::vector<ScanResult>& rows, std::uint64_t generation,
                                      const MacVendors* vendors = nullptr);

  // How often the index was built from scratch, or merged with appended rows.
  std::uint64_t full_sorts() const { return full_sorts_; }
  std::uint64_t merges() const { return merges_; }

 private:
  // Where a row's text key lies in key_texts_.
  struct TextKey {
    std::size_t at = 0;
    std::size_t size = 0;
  };

  bool less(const std::vector<ScanResult>& rows, std::uint32_t a, std::uint32_t b) const;
  std::string_view text_key(std::uint32_t row) const;
  void add_keys(const std::vector<ScanResult>& rows, std::size_t from, const MacVendors* vendors);
  std::size_t keyed_rows() const;
  void clear_keys();

  SortOrder order_;
  SortOrder indexed_order_;
  std::uint64_t generation_ = 0;
  std::size_t seen_ = 0;
  bool valid_ = false;
  std::vector<std::uint32_t> index_;
  std::vector<AddressKey> ip_keys_;  // per row, filled while sorting by address
  // Per row while sorting by Hostname, Gerät or Dienst: the texts back to back, one
  // allocation for all rows rather than one each.
  std::string key_texts_;
  std::vector<TextKey> text_keys_;
  const MacVendors* key_vendors_ = nullptr;  // the registry the Gerät keys were made with
  std::uint64_t full_sorts_ = 0;
  std::uint64_t merges_ = 0;
};

}  // namespace selvaro
