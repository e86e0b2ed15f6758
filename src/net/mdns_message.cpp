#include "net/mdns_message.hpp"

#include <ldns/ldns.h>

#include <cstdlib>
#include <memory>

#include "core/ascii.hpp"
#include "core/utf8.hpp"

namespace selvaro {
namespace {

struct PacketFree {
  void operator()(ldns_pkt* p) const { ldns_pkt_free(p); }
};
struct BufferFree {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using Packet = std::unique_ptr<ldns_pkt, PacketFree>;

constexpr std::uint16_t kClassInternet = 1;
constexpr std::uint16_t kUnicastAnswerBit = 0x8000;

// Shown text: valid UTF-8, no control characters.
std::string shown(std::string_view bytes) {
  std::string text = sanitize_utf8(bytes);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return text;
}

// A name's labels joined by dots. ldns keeps a parsed name in wire form,
// uncompressed and already checked against the message's bounds.
std::string name_text(const ldns_rdf* name) {
  std::string text;
  if (name == nullptr || ldns_rdf_get_type(name) != LDNS_RDF_TYPE_DNAME) return text;
  const auto* data = ldns_rdf_data(name);
  const std::size_t size = ldns_rdf_size(name);
  std::size_t pos = 0;
  while (pos < size && data[pos] != 0) {
    const std::size_t length = data[pos];
    if (pos + 1 + length > size) break;
    if (!text.empty()) text += '.';
    text += shown(std::string_view(reinterpret_cast<const char*>(data + pos + 1), length));
    pos += 1 + length;
  }
  return text;
}

std::string address_text(const ldns_rdf* rdf, bool ipv6) {
  const std::size_t size = ldns_rdf_size(rdf);
  const auto* data = ldns_rdf_data(rdf);
  if (!ipv6 && size == 4) {
    return asio::ip::address_v4({data[0], data[1], data[2], data[3]}).to_string();
  }
  if (ipv6 && size == 16) {
    asio::ip::address_v6::bytes_type bytes{};
    std::copy(data, data + 16, bytes.begin());
    return asio::ip::address_v6(bytes).to_string();
  }
  return {};
}

std::optional<MdnsRecord> record_of(const ldns_rr* rr) {
  MdnsRecord record;
  record.owner = name_text(ldns_rr_owner(rr));
  // The top bit of the class is mDNS's "flush your cache" mark.
  if ((ldns_rr_get_class(rr) & 0x7FFF) != kClassInternet) return std::nullopt;
  const auto type = static_cast<std::uint16_t>(ldns_rr_get_type(rr));
  const std::size_t fields = ldns_rr_rd_count(rr);
  switch (type) {
    case static_cast<std::uint16_t>(MdnsType::Ptr):
      if (fields < 1) return std::nullopt;
      record.value = name_text(ldns_rr_rdf(rr, 0));
      break;
    case static_cast<std::uint16_t>(MdnsType::Srv):
      if (fields < 4) return std::nullopt;
      record.value = name_text(ldns_rr_rdf(rr, 3));
      break;
    case static_cast<std::uint16_t>(MdnsType::A):
    case static_cast<std::uint16_t>(MdnsType::Aaaa):
      if (fields < 1) return std::nullopt;
      record.value = address_text(ldns_rr_rdf(rr, 0), type == 28);
      if (record.value.empty()) return std::nullopt;
      break;
    case static_cast<std::uint16_t>(MdnsType::Txt):
      for (std::size_t i = 0; i < fields; ++i) {
        const ldns_rdf* part = ldns_rr_rdf(rr, i);
        const std::size_t size = ldns_rdf_size(part);
        if (size < 1) continue;
        const auto* data = ldns_rdf_data(part);
        const std::size_t length = std::min<std::size_t>(data[0], size - 1);
        if (length > 0) {
          record.texts.push_back(
              shown(std::string_view(reinterpret_cast<const char*>(data + 1), length)));
        }
      }
      break;
    default:
      return std::nullopt;
  }
  record.type = static_cast<MdnsType>(type);
  return record;
}

void collect(const ldns_rr_list* list, std::vector<MdnsRecord>& out) {
  if (list == nullptr) return;
  for (std::size_t i = 0; i < ldns_rr_list_rr_count(list); ++i) {
    if (auto record = record_of(ldns_rr_list_rr(list, i))) out.push_back(std::move(*record));
  }
}

}  // namespace

asio::ip::address mdns_group(bool ipv6) {
  if (ipv6) return asio::ip::make_address_v6("ff02::fb");
  return asio::ip::make_address_v4("224.0.0.251");
}

std::string reverse_name(const asio::ip::address& address) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
      name += std::to_string(*it);
      name += '.';
    }
    name += "in-addr.arpa";
    return name;
  }
  const auto bytes = address.to_v6().to_bytes();
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
    name += kHex[*it & 0x0F];
    name += '.';
    name += kHex[*it >> 4];
    name += '.';
  }
  name += "ip6.arpa";
  return name;
}

std::optional<std::vector<std::uint8_t>> mdns_question(std::uint16_t id, std::string_view name,
                                                       MdnsType type, bool unicast_answer) {
  const MdnsQuestion one{std::string(name), type};
  return mdns_query(id, std::span(&one, 1), unicast_answer);
}

std::optional<std::vector<std::uint8_t>> mdns_query(std::uint16_t id,
                                                    std::span<const MdnsQuestion> questions,
                                                    bool unicast_answer) {
  if (questions.empty()) return std::nullopt;
  const auto klass =
      static_cast<ldns_rr_class>(kClassInternet | (unicast_answer ? kUnicastAnswerBit : 0));
  Packet packet(ldns_pkt_new());
  if (!packet) return std::nullopt;
  ldns_pkt_set_id(packet.get(), id);
  for (const MdnsQuestion& q : questions) {
    std::string dotted(q.name);
    if (dotted.empty() || dotted.back() != '.') dotted += '.';
    ldns_rdf* owner = ldns_dname_new_frm_str(dotted.c_str());
    if (owner == nullptr) return std::nullopt;
    ldns_rr* rr = ldns_rr_new();
    if (rr == nullptr) {
      ldns_rdf_deep_free(owner);
      return std::nullopt;
    }
    // The record owns the name, the packet the record.
    ldns_rr_set_owner(rr, owner);
    ldns_rr_set_type(rr, static_cast<ldns_rr_type>(q.type));
    ldns_rr_set_class(rr, klass);
    ldns_rr_set_question(rr, true);
    if (!ldns_pkt_push_rr(packet.get(), LDNS_SECTION_QUESTION, rr)) {
      ldns_rr_free(rr);
      return std::nullopt;
    }
  }
  std::uint8_t* raw = nullptr;
  std::size_t size = 0;
  const ldns_status status = ldns_pkt2wire(&raw, packet.get(), &size);
  const std::unique_ptr<std::uint8_t, BufferFree> wire(raw);
  if (status != LDNS_STATUS_OK || !wire) return std::nullopt;
  return std::vector<std::uint8_t>(wire.get(), wire.get() + size);
}

std::optional<MdnsAnswer> parse_mdns_answer(std::span<const std::uint8_t> message) {
  ldns_pkt* raw = nullptr;
  if (ldns_wire2pkt(&raw, message.data(), message.size()) != LDNS_STATUS_OK) return std::nullopt;
  const Packet packet(raw);
  if (!ldns_pkt_qr(packet.get()) || ldns_pkt_get_opcode(packet.get()) != LDNS_PACKET_QUERY ||
      ldns_pkt_get_rcode(packet.get()) != LDNS_RCODE_NOERROR) {
    return std::nullopt;
  }
  MdnsAnswer answer;
  answer.id = ldns_pkt_id(packet.get());
  if (const ldns_rr_list* asked = ldns_pkt_question(packet.get())) {
    for (std::size_t i = 0; i < ldns_rr_list_rr_count(asked); ++i)
      answer.questions.push_back(name_text(ldns_rr_owner(ldns_rr_list_rr(asked, i))));
  }
  collect(ldns_pkt_answer(packet.get()), answer.records);
  collect(ldns_pkt_additional(packet.get()), answer.records);
  return answer;
}

std::optional<std::string> txt_value(const std::vector<std::string>& texts, std::string_view key) {
  for (const std::string& text : texts) {
    const auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    if (equals == key.size() && ascii_iequals(std::string_view(text).substr(0, equals), key)) {
      return text.substr(equals + 1);
    }
  }
  return std::nullopt;
}

}  // namespace selvaro
