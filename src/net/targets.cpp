#include "net/targets.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "core/utf8.hpp"
#include "net/link_target.hpp"
#include "net/sockaddr.hpp"

namespace selvaro {

namespace {

// A decimal prefix length: "+"? digits, value at most `max`.
std::optional<unsigned> parse_prefix_length(std::string_view text, unsigned max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > max) return std::nullopt;
  }
  return value;
}

// The prefix length of a netmask whose one-bits are contiguous from the top.
std::optional<unsigned> mask_length(std::uint32_t mask) {
  const unsigned ones = static_cast<unsigned>(std::countl_one(mask));
  if (ones < 32 && (mask << ones) != 0) return std::nullopt;
  return ones;
}

TargetList ipv4_network(std::uint32_t address, unsigned prefix) {
  const unsigned host_bits = 32 - prefix;
  const std::uint64_t count = std::uint64_t{1} << host_bits;
  if (count > kMaxTargetAddresses) return {};
  const std::uint32_t first = address & ~static_cast<std::uint32_t>(count - 1);
  return TargetList::ipv4_range(first, static_cast<std::uint32_t>(first + (count - 1)));
}

TargetList ipv6_network(asio::ip::address_v6::bytes_type bytes, unsigned prefix) {
  const unsigned host_bits = 128 - prefix;
  if (host_bits >= 64 || (std::uint64_t{1} << host_bits) > kMaxTargetAddresses) return {};
  for (unsigned bit = prefix; bit < 128; ++bit) {
    bytes[bit / 8] &= static_cast<std::uint8_t>(~(0x80u >> (bit % 8)));
  }
  return TargetList::ipv6_block(bytes, std::uint64_t{1} << host_bits);
}

bool is_decimal_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// ---- TargetList

TargetList TargetList::ipv4_range(std::uint32_t first, std::uint32_t last) {
  TargetList list;
  if (first <= last) list.items_ = Ipv4Range{first, std::uint64_t{last} - first + 1};
  return list;
}

TargetList TargetList::ipv6_block(const asio::ip::address_v6::bytes_type& first,
                                  std::uint64_t count) {
  TargetList list;
  if (count > 0) list.items_ = Ipv6Block{first, count};
  return list;
}

TargetList TargetList::addresses(std::vector<asio::ip::address> list) {
  TargetList result;
  if (!list.empty()) result.items_ = std::move(list);
  return result;
}

std::uint64_t TargetList::size() const {
  struct {
    std::uint64_t operator()(std::monostate) const { return 0; }
    std::uint64_t operator()(const Ipv4Range& r) const { return r.count; }
    std::uint64_t operator()(const Ipv6Block& b) const { return b.count; }
    std::uint64_t operator()(const std::vector<asio::ip::address>& v) const { return v.size(); }
  } visitor;
  return std::visit(visitor, items_);
}

asio::ip::address TargetList::operator[](std::uint64_t index) const {
  if (const auto* r = std::get_if<Ipv4Range>(&items_)) {
    return asio::ip::address_v4(static_cast<std::uint32_t>(r->first + index));
  }
  if (const auto* b = std::get_if<Ipv6Block>(&items_)) {
    // Add the index to the 128-bit start, byte by byte from the end.
    auto bytes = b->first;
    std::uint64_t carry = index;
    for (std::size_t i = bytes.size(); i-- > 0 && carry != 0;) {
      const std::uint64_t sum = bytes[i] + (carry & 0xFF);
      bytes[i] = static_cast<std::uint8_t>(sum);
      carry = (carry >> 8) + (sum >> 8);
    }
    return asio::ip::address_v6(bytes);
  }
  return std::get<std::vector<asio::ip::address>>(items_)[index];
}

std::vector<asio::ip::address> TargetList::to_vector() const {
  return {begin(), end()};
}

// ---- strict address syntax

std::optional<asio::ip::address_v4> parse_ipv4_strict(std::string_view text) {
  std::uint32_t value = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    unsigned number = 0;
    while (digits < text.size() && is_decimal_digit(text[digits])) {
      if (digits == 3) return std::nullopt;
      number = number * 10 + static_cast<unsigned>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || number > 255 || (digits > 1 && text.front() == '0')) return std::nullopt;
    value = value << 8 | number;
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return asio::ip::address_v4(value);
}

std::optional<asio::ip::address_v6> parse_ipv6_strict(std::string_view text) {
  // The longest valid form is 45 characters; only these characters can occur,
  // which also keeps zone suffixes, brackets and NUL bytes out.
  if (text.empty() || text.size() > 45) return std::nullopt;
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return is_decimal_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
  });
  if (!plain || text.find(':') == std::string_view::npos) return std::nullopt;
  const std::string copy(text);
  in6_addr raw{};
  if (::inet_pton(AF_INET6, copy.c_str(), &raw) != 1) return std::nullopt;
  asio::ip::address_v6::bytes_type bytes;
  std::memcpy(bytes.data(), &raw, bytes.size());
  return asio::ip::address_v6(bytes);
}

std::optional<asio::ip::address> parse_ip_strict(std::string_view text) {
  if (const auto v4 = parse_ipv4_strict(text)) return asio::ip::address(*v4);
  if (const auto v6 = parse_ipv6_strict(text)) return asio::ip::address(*v6);
  return std::nullopt;
}

// ---- the target forms

std::optional<TargetList> parse_network(std::string_view text) {
  const auto slash = text.find('/');
  const std::string_view address_part = text.substr(0, slash);
  const std::optional<std::string_view> suffix =
      slash == std::string_view::npos ? std::nullopt
                                      : std::optional<std::string_view>(text.substr(slash + 1));
  if (suffix && suffix->find('/') != std::string_view::npos) return std::nullopt;

  if (const auto v4 = parse_ipv4_strict(address_part)) {
    std::optional<unsigned> prefix = 32;
    if (suffix) {
      if (const auto mask = parse_ipv4_strict(*suffix)) {
        prefix = mask_length(mask->to_uint());
      } else {
        prefix = parse_prefix_length(*suffix, 32);
      }
    }
    if (!prefix) return std::nullopt;
    return ipv4_network(v4->to_uint(), *prefix);
  }
  if (const auto v6 = parse_ipv6_strict(address_part)) {
    const auto prefix = suffix ? parse_prefix_length(*suffix, 128) : std::optional<unsigned>(128);
    if (!prefix) return std::nullopt;
    return ipv6_network(v6->to_bytes(), *prefix);
  }
  return std::nullopt;
}

namespace {

// The ends of a range text, in the order written; null when the text is
// not a range. The short form's end replaces the first address's last part.
std::optional<std::pair<std::uint32_t, std::uint32_t>> range_ends(std::string_view text) {
  const auto hyphen = text.find('-');
  if (hyphen == std::string_view::npos) return std::nullopt;
  const auto first_text = trim_unicode(text.substr(0, hyphen));
  const auto last_text = trim_unicode(text.substr(hyphen + 1));
  if (last_text.find('-') != std::string_view::npos) return std::nullopt;  // three pieces or more
  const auto first = parse_ipv4_strict(first_text);
  if (!first) return std::nullopt;
  if (const auto last = parse_ipv4_strict(last_text)) {
    return std::pair{first->to_uint(), last->to_uint()};
  }
  // "a.b.c.d-e": e in 0..255, decimal, without leading zeros.
  if (last_text.empty() || last_text.size() > 3 ||
      !std::all_of(last_text.begin(), last_text.end(), is_decimal_digit) ||
      (last_text.size() > 1 && last_text.front() == '0')) {
    return std::nullopt;
  }
  unsigned part = 0;
  for (const char c : last_text) part = part * 10 + static_cast<unsigned>(c - '0');
  if (part > 255) return std::nullopt;
  return std::pair{first->to_uint(), (first->to_uint() & 0xFFFFFF00u) | part};
}

// Built piece by piece: GCC 12 misreads the additions of a literal and a
// string made from a view as an overflow.
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

constexpr const char* kNoSuchTarget = " — weder Adresse, Netz, Bereich noch bekannter Name";

}  // namespace

std::string invalid_target_text(std::string_view target, std::string_view reason) {
  std::string text = "Kein gültiges Ziel: " + quoted(target);
  text += reason;
  return text;
}

std::optional<TargetList> parse_range(std::string_view text) {
  const auto ends = range_ends(text);
  if (!ends) return std::nullopt;
  const auto [first, last] = *ends;
  if (first > last) return std::nullopt;  // not a range: maybe a name
  if (std::uint64_t{last} - first + 1 > kMaxTargetAddresses) return TargetList{};
  return TargetList::ipv4_range(first, last);
}

std::optional<TargetList> parse_literal_target(std::string_view text) {
  if (auto network = parse_network(text)) return network;
  return parse_range(text);
}

namespace {

// getaddrinfo's answer, or why there is none.
TargetExpansion resolve_with_reason(std::string_view name) {
  TargetExpansion out;
  // The resolver reads a C string: an embedded NUL would cut the name short.
  if (name.find('\0') != std::string_view::npos) {
    out.problem = "Kein gültiges Ziel: " + quoted(name) + kNoSuchTarget;
    return out;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  const std::string copy(name);
  const int status = ::getaddrinfo(copy.c_str(), nullptr, &hints, &raw);
  if (status != 0) {
    if (status == EAI_NONAME || status == EAI_NODATA || status == EAI_FAIL) {
      out.problem = "Kein gültiges Ziel: " + quoted(name) + kNoSuchTarget;
    } else if (status == EAI_AGAIN) {
      out.problem = "Kein gültiges Ziel: " + quoted(name) +
                    " — der Namensdienst antwortet nicht (" + ::gai_strerror(status) + ")";
    } else {
      out.problem = "Kein gültiges Ziel: " + quoted(name) + " — Namensauflösung fehlgeschlagen (" +
                    ::gai_strerror(status) + ")";
    }
    return out;
  }
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> answer(raw, &::freeaddrinfo);
  std::vector<asio::ip::address> list;
  for (const addrinfo* ai = answer.get(); ai && list.size() < kMaxTargetAddresses;
       ai = ai->ai_next) {
    // Probes go out with scope 0; a zone in the name is not carried over.
    if (auto address = ip_of_sockaddr(ai->ai_addr, ai->ai_addrlen)) list.push_back(*address);
  }
  out.list = TargetList::addresses(std::move(list));
  if (out.list.empty()) out.problem = "Kein gültiges Ziel: " + quoted(name) + kNoSuchTarget;
  return out;
}

}  // namespace

TargetList resolve_target(std::string_view name) {
  return resolve_with_reason(name).list;
}

std::optional<std::string> target_problem_without_lookup(std::string_view text) {
  const auto trimmed = trim_unicode(text);
  if (trimmed.empty()) return "Kein Ziel angegeben";
  // A link's hosts are discovered by the run, which says so when it is not local.
  if (parse_link_target(trimmed)) return std::nullopt;
  if (const auto literal = parse_literal_target(trimmed)) {
    if (!literal->empty()) return std::nullopt;
    static_assert(kMaxTargetAddresses == 16'777'216);
    return "Kein gültiges Ziel: " + quoted(trimmed) + " — mehr als 16.777.216 Adressen";
  }
  if (trimmed.find('\0') != std::string_view::npos) {
    return "Kein gültiges Ziel: " + quoted(trimmed) + kNoSuchTarget;
  }
  return std::nullopt;
}

TargetExpansion expand_target(std::string_view text) {
  if (auto problem = target_problem_without_lookup(text)) return {{}, std::move(*problem)};
  const auto trimmed = trim_unicode(text);
  if (auto literal = parse_literal_target(trimmed)) return {std::move(*literal), {}};
  return resolve_with_reason(trimmed);
}

TargetList parse_targets(std::string_view text) {
  return expand_target(text).list;
}

// ---- text form

std::string address_text(const asio::ip::address& address) {
  if (address.is_v4()) {
    const auto b = address.to_v4().to_bytes();
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
  }
  const auto b = address.to_v6().to_bytes();
  std::array<unsigned, 8> groups{};
  for (std::size_t i = 0; i < 8; ++i)
    groups[i] = static_cast<unsigned>(b[2 * i] << 8 | b[2 * i + 1]);

  // IPv4-mapped (::ffff:0:0/96) keeps its dotted tail.
  const bool mapped =
      std::all_of(groups.begin(), groups.begin() + 5, [](unsigned g) { return g == 0; }) &&
      groups[5] == 0xFFFF;
  const std::size_t hex_groups = mapped ? 6 : 8;

  // The first longest run of at least two zero groups becomes "::".
  std::size_t best_start = 0, best_len = 0;
  for (std::size_t i = 0; i < hex_groups;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < hex_groups && groups[j] == 0) ++j;
    if (j - i > best_len) best_start = i, best_len = j - i;
    i = j;
  }
  if (best_len < 2) best_len = 0;

  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < hex_groups; ++i) {
    if (best_len && i == best_start) {
      text += "::";
      i += best_len - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ':';
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = groups[i] >> shift & 0xF;
      if (digit || started || shift == 0) {
        text += kHex[digit];
        started = true;
      }
    }
  }
  if (mapped) {
    if (text.back() != ':') text += ':';
    text += std::to_string(b[12]) + "." + std::to_string(b[13]) + "." + std::to_string(b[14]) +
            "." + std::to_string(b[15]);
  }
  return text;
}

}  // namespace selvaro
