// Target text to an ordered, lazily iterated list of IP addresses.
#pragma once

#include <asio/ip/address.hpp>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace selvaro {

// The most addresses one target may expand to: an IPv4 /8 (16,777,216), or
// an IPv6 /104. A larger network or range gives the empty list, so the run
// ends at once; a scan of the largest accepted target at 100 hosts in
// parallel already takes days.
inline constexpr std::uint64_t kMaxTargetAddresses = std::uint64_t{1} << 24;

// The addresses of one target, in scan order. Networks and ranges are held as
// their bounds and computed on access, so the memory used does not depend on
// the number of addresses; only a resolver answer is stored element by
// element.
class TargetList {
 public:
  TargetList() = default;  // empty
  // Every IPv4 address from `first` to `last` (host byte order), both included.
  static TargetList ipv4_range(std::uint32_t first, std::uint32_t last);
  // `count` consecutive IPv6 addresses starting at `first`.
  static TargetList ipv6_block(const asio::ip::address_v6::bytes_type& first, std::uint64_t count);
  static TargetList addresses(std::vector<asio::ip::address> list);

  std::uint64_t size() const;
  bool empty() const { return size() == 0; }
  // The address at `index` (< size()).
  asio::ip::address operator[](std::uint64_t index) const;
  // All addresses at once; meant for small lists.
  std::vector<asio::ip::address> to_vector() const;

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = asio::ip::address;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = asio::ip::address;

    iterator() = default;
    iterator(const TargetList* list, std::uint64_t index) : list_(list), index_(index) {}
    asio::ip::address operator*() const { return (*list_)[index_]; }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      auto old = *this;
      ++index_;
      return old;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    const TargetList* list_ = nullptr;
    std::uint64_t index_ = 0;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

 private:
  struct Ipv4Range {
    std::uint32_t first;
    std::uint64_t count;
  };
  struct Ipv6Block {
    asio::ip::address_v6::bytes_type first;
    std::uint64_t count;
  };
  std::variant<std::monostate, Ipv4Range, Ipv6Block, std::vector<asio::ip::address>> items_;
};

// The target text (one address, a network, an IPv4 range or a host name) as
// an ordered address list; empty when unusable. May block on a name lookup:
// call it off the GUI thread.
TargetList parse_targets(std::string_view text);

// A target's addresses, or why it has none, in German: the line a front end
// shows instead of a run.
struct TargetExpansion {
  TargetList list;
  std::string problem;  // empty while the list is not
};
// "Kein gültiges Ziel: "<target>"<reason>": the line for a target that gives
// no address; `reason` starts with " — ".
std::string invalid_target_text(std::string_view target, std::string_view reason);
// parse_targets with the reason; the resolver's own failure (no such name,
// no answer) is named as such. May block on a name lookup.
TargetExpansion expand_target(std::string_view text);
// The reason a target has no addresses, when that shows without a lookup
// (nothing typed, a network or range above kMaxTargetAddresses): null for
// a usable address, network or range, and for a text the resolver gets.
// Cheap: for the window's thread.
std::optional<std::string> target_problem_without_lookup(std::string_view text);

// The strict textual forms: IPv4 as four dot-separated decimal parts 0..255
// without leading zeros; IPv6 colon-hexadecimal with optional "::" and dotted
// IPv4 tail, without brackets or zone.
std::optional<asio::ip::address_v4> parse_ipv4_strict(std::string_view text);
std::optional<asio::ip::address_v6> parse_ipv6_strict(std::string_view text);
std::optional<asio::ip::address> parse_ip_strict(std::string_view text);

// The network form ("a.b.c.d", "a.b.c.d/len", "a.b.c.d/mask", "v6", "v6/len")
// of an already trimmed text: null when it does not apply; the empty list
// when it applies but the network is larger than kMaxTargetAddresses.
std::optional<TargetList> parse_network(std::string_view text);
// The range forms "a.b.c.d-e.f.g.h" and "a.b.c.d-e" (a.b.c.d to a.b.c.e),
// IPv4, ascending: null when they do not apply (a descending pair may
// be a name); the empty list when the range holds more than
// kMaxTargetAddresses.
std::optional<TargetList> parse_range(std::string_view text);
// The trimmed text through the network and range forms only, no resolver.
std::optional<TargetList> parse_literal_target(std::string_view text);
// Forward lookup (stream sockets, any family), in the resolver's order.
// Blocking. Empty on any failure.
TargetList resolve_target(std::string_view name);

// The address as text: dotted decimal, or the RFC 5952 form for IPv6
// (lowercase, no leading zeros, the first longest run of two or more zero
// groups as "::", IPv4-mapped addresses with a dotted tail).
std::string address_text(const asio::ip::address& address);

}  // namespace selvaro
