#include "net/neighbour_message.hpp"

#include <gtest/gtest.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

namespace selvaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put_bytes(Bytes& out, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), p, p + size);
  out.resize((out.size() + 3) & ~std::size_t{3}, 0);
}

void put_attribute(Bytes& out, std::uint16_t type, const Bytes& value) {
  rtattr attribute{};
  attribute.rta_len = static_cast<std::uint16_t>(sizeof attribute + value.size());
  attribute.rta_type = type;
  const std::size_t start = out.size();
  put_bytes(out, &attribute, sizeof attribute);
  out.resize(start + sizeof attribute);
  put_bytes(out, value.data(), value.size());
}

// One neighbour message as the kernel writes it: header, ndmsg, attributes.
struct Message {
  std::uint16_t type = RTM_NEWNEIGH;
  std::uint8_t family = AF_INET;
  int ifindex = 7;
  std::uint16_t state = NUD_REACHABLE;
  std::uint8_t flags = 0;
  Bytes dst = {198, 18, 0, 2};
  Bytes lladdr = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
};

Bytes message_bytes(const Message& m) {
  ndmsg body{};
  body.ndm_family = m.family;
  body.ndm_ifindex = m.ifindex;
  body.ndm_state = m.state;
  body.ndm_flags = m.flags;
  Bytes payload;
  put_bytes(payload, &body, sizeof body);
  if (!m.dst.empty()) put_attribute(payload, NDA_DST, m.dst);
  if (!m.lladdr.empty()) put_attribute(payload, NDA_LLADDR, m.lladdr);
  nlmsghdr header{};
  header.nlmsg_len = static_cast<std::uint32_t>(sizeof header + payload.size());
  header.nlmsg_type = m.type;
  Bytes out;
  put_bytes(out, &header, sizeof header);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes joined(std::initializer_list<Bytes> pieces) {
  Bytes out;
  for (const Bytes& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

const Bytes kV6 = {0xfd, 0x53, 0x4c, 0x56, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};

// What each datagram yields, as "address mac state new/del" lines.
std::vector<std::string> read_lines(const Bytes& datagram) {
  std::vector<std::string> lines;
  for (const NeighbourEvent& e : parse_neighbour_datagram(datagram)) {
    std::string line = e.address.to_string();
    line += ' ';
    line += e.hardware ? format_mac(*e.hardware) : std::string("-");
    line += ' ';
    line += neighbour_state_text(e.state);
    line += e.deleted ? " del" : " new";
    line += " if";
    line += std::to_string(e.ifindex);
    lines.push_back(std::move(line));
  }
  return lines;
}

TEST(NeighbourMessage, DatagramsAreReadWithinTheirBounds) {
  Bytes cut = message_bytes({});
  cut.resize(cut.size() - 4);  // the header claims four bytes more than arrived
  Bytes long_attribute = message_bytes({});
  long_attribute[16 + 12 + 8] = 0xff;  // the hardware address's length runs past the message
  Bytes short_header = message_bytes({});
  short_header[0] = 8;  // a message length below the header's own
  Bytes short_body = message_bytes({});
  short_body.resize(24);
  short_body[0] = 24;  // eight bytes of body, less than an ndmsg
  struct Case {
    const char* what;
    Bytes datagram;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"an IPv4 entry", message_bytes({}), {"198.18.0.2 02:00:00:00:00:02 reachable new if7"}},
      {"an IPv6 entry deleted",
       message_bytes({.type = RTM_DELNEIGH, .family = AF_INET6, .state = NUD_FAILED, .dst = kV6}),
       {"fd53:4c56:1::2 02:00:00:00:00:02 failed del if7"}},
      {"no hardware address",
       message_bytes({.state = NUD_INCOMPLETE, .lladdr = {}}),
       {"198.18.0.2 - incomplete new if7"}},
      {"a 20-byte hardware address is not kept",
       message_bytes({.lladdr = Bytes(20, 0xab)}),
       {"198.18.0.2 - reachable new if7"}},
      {"two messages in one datagram",
       joined({message_bytes({.state = NUD_STALE}),
               message_bytes({.ifindex = 9, .state = NUD_DELAY, .dst = {198, 18, 0, 3}})}),
       {"198.18.0.2 02:00:00:00:00:02 stale new if7",
        "198.18.0.3 02:00:00:00:00:02 delay new if9"}},
      {"the bridge's forwarding entries are skipped",
       joined({message_bytes({.family = AF_BRIDGE, .dst = {}}), message_bytes({})}),
       {"198.18.0.2 02:00:00:00:00:02 reachable new if7"}},
      {"other message types are skipped",
       joined({message_bytes({.type = RTM_NEWLINK}), message_bytes({})}),
       {"198.18.0.2 02:00:00:00:00:02 reachable new if7"}},
      {"a proxy entry is skipped", message_bytes({.state = NUD_NONE, .flags = NTF_PROXY}), {}},
      {"a router's entry is kept",
       message_bytes({.flags = NTF_ROUTER}),
       {"198.18.0.2 02:00:00:00:00:02 reachable new if7"}},
      {"no destination", message_bytes({.dst = {}}), {}},
      {"a destination of the other family's size", message_bytes({.dst = kV6}), {}},
      {"no interface", message_bytes({.ifindex = 0}), {}},
      {"a message cut short", cut, {}},
      {"an attribute longer than its message", long_attribute, {"198.18.0.2 - reachable new if7"}},
      {"a message length below its header ends the reading",
       joined({short_header, message_bytes({})}),
       {}},
      {"a body shorter than ndmsg", short_body, {}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_lines(c.datagram), c.lines) << c.what;
}

TEST(NeighbourMessage, OnlyAnsweredEntriesWithADevicesAddressTalked) {
  const HardwareAddress device{0x02, 0, 0, 0, 0, 0x02};
  struct Case {
    std::uint16_t state;
    std::optional<HardwareAddress> hardware;
    bool deleted;
    bool talked;
  };
  const Case cases[] = {
      {NUD_REACHABLE, device, false, true},
      {NUD_STALE, device, false, true},
      {NUD_DELAY, device, false, true},
      {NUD_PROBE, device, false, true},
      {NUD_PERMANENT, device, false, false},
      {NUD_NOARP, device, false, false},
      {NUD_INCOMPLETE, device, false, false},
      {NUD_FAILED, device, false, false},
      {NUD_NONE, device, false, false},
      {NUD_REACHABLE, std::nullopt, false, false},
      {NUD_REACHABLE, device, true, false},
      {NUD_REACHABLE, HardwareAddress{}, false, false},                           // all zeros
      {NUD_REACHABLE, HardwareAddress{0x01, 0x00, 0x5e, 0, 0, 1}, false, false},  // a group
  };
  for (const Case& c : cases) {
    NeighbourEvent event;
    event.ifindex = 3;
    event.address = asio::ip::make_address("198.18.0.2");
    event.state = c.state;
    event.hardware = c.hardware;
    event.deleted = c.deleted;
    EXPECT_EQ(neighbour_event_talked(event), c.talked)
        << neighbour_state_text(c.state) << (c.deleted ? " deleted" : "");
  }
  EXPECT_EQ(neighbour_state_text(NUD_STALE | NUD_NOARP), "stale+noarp");
}

}  // namespace
}  // namespace selvaro
