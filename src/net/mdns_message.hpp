#pragma once
// Multicast DNS messages: the one-shot questions a scan asks a device (who
// are you, what model are you) and the records of its answers. Building and
// reading go through ldns; sending is the caller's.
#include <asio/ip/address.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace selvaro {

inline constexpr std::uint16_t kMdnsPort = 5353;
// The groups a question for every device on the link goes to.
asio::ip::address mdns_group(bool ipv6);

enum class MdnsType : std::uint16_t { A = 1, Ptr = 12, Txt = 16, Aaaa = 28, Srv = 33 };

// The name a reverse question asks for: "4.3.2.1.in-addr.arpa" or the 32
// nibbles of an IPv6 address under "ip6.arpa" (no trailing dot).
std::string reverse_name(const asio::ip::address& address);

// A question for `name` (dotted, trailing dot optional) of `type`, with the
// transaction id `id`. `unicast_answer` sets the bit that asks a responder
// to answer this machine directly. Null when `name` is no valid name.
std::optional<std::vector<std::uint8_t>> mdns_question(std::uint16_t id, std::string_view name,
                                                       MdnsType type, bool unicast_answer);

// Several questions in one message, for one device: its answer comes back
// as one datagram. Null when a name is no valid name or the list is empty.
struct MdnsQuestion {
  std::string name;
  MdnsType type;
};
std::optional<std::vector<std::uint8_t>> mdns_query(std::uint16_t id,
                                                    std::span<const MdnsQuestion> questions,
                                                    bool unicast_answer);

struct MdnsRecord {
  std::string owner;  // dotted, lower case as sent, no trailing dot
  MdnsType type;
  // PTR: the name pointed to; SRV: the target host; A/AAAA: the address text.
  std::string value;
  std::vector<std::string> texts;  // TXT: its strings ("model=…"), printable
};

struct MdnsAnswer {
  std::uint16_t id = 0;
  // The names of the questions the response repeats (a response to a
  // one-shot query does), dotted, no trailing dot.
  std::vector<std::string> questions;
  std::vector<MdnsRecord> records;  // answers, then additional records
};

// The records of a response, of the types above (others are skipped). Null
// when the message is no response, carries an error code or does not parse.
// Names and texts are made safe to show: valid UTF-8, control characters
// replaced by '?'.
std::optional<MdnsAnswer> parse_mdns_answer(std::span<const std::uint8_t> message);

// The value of `key` ("model") in TXT strings of the form "key=value",
// compared without regard to ASCII case; null when absent.
std::optional<std::string> txt_value(const std::vector<std::string>& texts, std::string_view key);

}  // namespace selvaro
