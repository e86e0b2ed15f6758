// libFuzzer target for the parsers (no resolver, no traffic). The first input
// byte chooses the parser; the rest is the text. Built by fuzz.sh.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/utf8.hpp"
#include "net/link_target.hpp"
#include "net/ports.hpp"
#include "net/targets.hpp"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    fuzz_ports(text);
  } else {
    fuzz_target(text);
  }
  return 0;
}
