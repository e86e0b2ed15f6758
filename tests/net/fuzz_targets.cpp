// libFuzzer target for the parsers (no resolver, no traffic). The first input
// byte chooses the parser; the rest is the text or message. Built by fuzz.sh.
#include <arpa/inet.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "core/utf8.hpp"
#include "net/http_head.hpp"
#include "net/link_target.hpp"
#include "net/mdns_message.hpp"
#include "net/neighbour_message.hpp"
#include "net/netbios_status.hpp"
#include "net/ports.hpp"
#include "net/service_texts.hpp"
#include "net/ssdp.hpp"
#include "net/targets.hpp"
#include "net/tls_certificate.hpp"
#include "net/upnp_description.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void fuzz_target(std::string_view text) {
  const auto list = selvaro::parse_literal_target(selvaro::trim_unicode(text));
  if (list) {
    check(list->size() <= selvaro::kMaxTargetAddresses);
    if (!list->empty()) {
      for (const auto index : {std::uint64_t{0}, list->size() / 2, list->size() - 1}) {
        const auto address = (*list)[index];
        // The text form reads back as the same address.
        const auto again = selvaro::parse_ip_strict(selvaro::address_text(address));
        check(again && *again == address);
      }
      check(list->size() == 1 || (*list)[0] < (*list)[list->size() - 1]);
    }
  }
  // A link target is a network too large to count through, or all nodes,
  // with its host bits cleared.
  if (const auto link = selvaro::parse_link_target(text)) {
    check(link->prefix < 112 || link->all_nodes());
    check(selvaro::in_network(link->network, link->network, link->prefix));
    check(link->interface.size() < 16);
  }
  // The strict IPv4 form agrees with the C library's inet_pton.
  if (text.find('\0') == std::string_view::npos) {
    const std::string copy(text);
    in_addr raw{};
    check(selvaro::parse_ipv4_strict(text).has_value() ==
          (::inet_pton(AF_INET, copy.c_str(), &raw) == 1));
  }
}

void fuzz_ports(std::string_view text) {
  const auto ports = selvaro::parse_ports(text);
  std::size_t commas = 0;
  for (const char c : text) commas += c == ',';
  check(ports.size() <= commas + 1);
}

// A host's answer is outside input: any bytes parse or are refused, and
// what is kept is short printable text.
void fuzz_netbios(std::string_view bytes) {
  const std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size());
  const std::uint16_t id =
      bytes.size() >= 2 ? static_cast<std::uint16_t>(message[0] << 8 | message[1]) : 0;
  const auto status = selvaro::parse_netbios_status(message, id);
  if (!status) return;
  for (const std::string* text : {&status->name, &status->workgroup}) {
    check(text->size() <= 15);
    for (const char c : *text) check(c >= 0x20 && c < 0x7F);
  }
  check(!status->name.empty());
}

void fuzz_mdns(std::string_view bytes) {
  const std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size());
  const auto answer = selvaro::parse_mdns_answer(message);
  if (!answer) return;
  for (const auto& record : answer->records) {
    check(selvaro::sanitize_utf8(record.owner) == record.owner);
    check(selvaro::sanitize_utf8(record.value) == record.value);
    for (const auto& text : record.texts) check(text.find('\n') == std::string::npos);
  }
}

// An SSDP answer's description address never leads anywhere but to the
// host that answered, over plain http.
void fuzz_ssdp(std::string_view datagram) {
  const auto from = asio::ip::make_address("198.18.0.1");
  if (const auto answer = selvaro::parse_ssdp_answer(datagram)) {
    if (const auto url = selvaro::upnp_description_url(answer->location, from)) {
      check(url->starts_with("http://198.18.0.1:"));
    }
  }
  if (const auto url = selvaro::upnp_description_url(datagram, from)) {
    check(url->starts_with("http://198.18.0.1:"));
    check(url->find_first_of(" @\\") == std::string::npos);
  }
}

void fuzz_upnp(std::string_view xml) {
  const auto device = selvaro::parse_upnp_description(xml);
  if (!device) return;
  for (const std::string* text :
       {&device->friendly_name, &device->manufacturer, &device->model_name, &device->device_type}) {
    check(text->size() <= 256);
    check(selvaro::sanitize_utf8(*text) == *text);
  }
}

// A greeting is kept as short printable text, whatever was sent.
void fuzz_greeting(std::string_view bytes) {
  const auto line = selvaro::greeting_line(bytes);
  if (!line) return;
  check(!line->empty() && line->size() <= selvaro::kMaxGreeting);
  check(selvaro::sanitize_utf8(*line) == *line);
  for (const char c : *line) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  selvaro::ServiceInfo info;
  info.greeting = line;
  check(selvaro::sanitize_utf8(selvaro::service_text(info)) == selvaro::service_text(info));
}

void fuzz_http_head(std::string_view bytes) {
  selvaro::http_answer_complete(bytes);
  const auto head = selvaro::parse_http_head(bytes);
  if (!head) return;
  check(head->status >= 100 && head->status <= 999);
  for (const std::string* text : {&head->server, &head->title}) {
    check(text->size() <= selvaro::kMaxHttpText);
    check(selvaro::sanitize_utf8(*text) == *text);
    for (const char c : *text) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  }
  selvaro::ServiceInfo info;
  info.http = head;
  check(selvaro::sanitize_utf8(selvaro::service_text(info)) == selvaro::service_text(info));
}

// Any DER the parser takes gives bounded, valid texts.
void fuzz_certificate(std::string_view der) {
  const auto* data = reinterpret_cast<const unsigned char*>(der.data());
  const selvaro::X509Ptr certificate(d2i_X509(nullptr, &data, static_cast<long>(der.size())));
  if (!certificate) return;
  const selvaro::TlsFacts facts = selvaro::certificate_facts(certificate.get(), 1'700'000'000);
  for (const std::string* text : {&facts.subject_cn, &facts.issuer}) {
    check(selvaro::sanitize_utf8(*text) == *text);
    check(text->size() <= 200);
  }
  check(facts.sans.size() <= 64);
  for (const auto& name : facts.sans) check(selvaro::sanitize_utf8(name) == name);
  // The web check's pin and end: 32 pairs of digits whatever the certificate.
  check(selvaro::certificate_sha256(certificate.get()).size() == 95);
  check(selvaro::certificate_not_after(certificate.get()) == facts.not_after);
}

// The kernel's neighbour notifications: every event read lies within the
// datagram (a header, an ndmsg and an address each) and names an interface.
void fuzz_neighbours(std::string_view bytes) {
  const std::span<const std::uint8_t> datagram(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               bytes.size());
  const auto events = selvaro::parse_neighbour_datagram(datagram);
  check(events.size() <= selvaro::kMaxNeighbourEventsPerDatagram);
  check(events.size() * (16 + 12 + 8) <= bytes.size());
  for (const auto& event : events) {
    check(event.ifindex > 0);
    if (selvaro::neighbour_event_talked(event)) check(event.hardware && !event.deleted);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 10) {
    case 0:
      fuzz_target(text);
      break;
    case 1:
      fuzz_ports(text);
      break;
    case 2:
      fuzz_netbios(text);
      break;
    case 3:
      fuzz_mdns(text);
      break;
    case 4:
      fuzz_ssdp(text);
      break;
    case 5:
      fuzz_upnp(text);
      break;
    case 6:
      fuzz_greeting(text);
      break;
    case 7:
      fuzz_http_head(text);
      break;
    case 8:
      fuzz_certificate(text);
      break;
    default:
      fuzz_neighbours(text);
  }
  return 0;
}
