#include "net/link_discovery.hpp"

#include <net/if.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <asio/ip/icmp.hpp>
#include <cstdint>
#include <cstring>

#include "net/icmp.hpp"
#include "net/ifaddrs_list.hpp"
#include "net/neighbours.hpp"
#include "net/sockaddr.hpp"
#include "net/targets.hpp"

namespace selvaro {

namespace {

using Clock = std::chrono::steady_clock;

// Every answer fits; the echo socket hands over the message without IP header.
constexpr std::size_t kAnswerBufferSize = 1024;
// Bounds the receive loop whatever a link sends back.
constexpr int kMaxDatagrams = 65536;

std::vector<asio::ip::address_v6> own_v6_addresses() {
  std::vector<asio::ip::address_v6> own;
  const IfaddrsList list = read_ifaddrs();
  for (const ifaddrs* i = list.get(); i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET6) continue;
    if (const auto ip = ip_of_sockaddr(i->ifa_addr, sizeof(sockaddr_in6)))
      own.push_back(ip->to_v6());
  }
  return own;
}

bool same_bytes(const asio::ip::address_v6& a, const asio::ip::address_v6& b) {
  return a.to_bytes() == b.to_bytes();
}

void add_once(std::vector<asio::ip::address_v6>& list, const asio::ip::address_v6& address) {
  if (std::none_of(list.begin(), list.end(),
                   [&](const asio::ip::address_v6& a) { return same_bytes(a, address); }))
    list.push_back(address);
}

// Whether an entry names a host that is there: the kernel confirmed it
// lately, or the host solicited this machine's address since the echo went
// out, to send its answer (on a busy link that answer may come after the
// wait, or be dropped in a full queue).
bool lately_heard(const NeighbourEntry& entry, Clock::duration recent, Clock::duration since_echo) {
  if (confirmed_within(entry, recent)) return true;
  return entry.hardware && entry.updated_age && neighbour_state_resolved(entry.state) &&
         !neighbour_state_permanent(entry.state) && *entry.updated_age < since_echo;
}

}  // namespace

std::optional<LinkPlace> find_link(const LinkTarget& target) {
  // Link-local networks and the all-nodes group need the interface named:
  // every interface has its own fe80::/64.
  const bool link_local = target.all_nodes() || target.network.is_link_local();
  if (link_local && target.interface.empty()) return std::nullopt;
  const IfaddrsList list = read_ifaddrs();
  for (const ifaddrs* i = list.get(); i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET6 || !i->ifa_name) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    if (!target.interface.empty() && target.interface != i->ifa_name) continue;
    const auto ip = ip_of_sockaddr(i->ifa_addr, sizeof(sockaddr_in6));
    if (!ip) continue;
    auto source = ip->to_v6();
    const bool fits =
        link_local ? source.is_link_local() : in_network(source, target.network, target.prefix);
    if (!fits) continue;
    const unsigned ifindex = ::if_nametoindex(i->ifa_name);
    if (ifindex == 0) continue;
    if (source.is_link_local()) source.scope_id(ifindex);
    return LinkPlace{i->ifa_name, static_cast<int>(ifindex), source};
  }
  return std::nullopt;
}

std::vector<asio::ip::address_v6> echo_all_nodes(const LinkPlace& place, const LinkTarget& target,
                                                 std::chrono::milliseconds wait) {
  std::vector<asio::ip::address_v6> found;
  const EchoSocket socket = open_echo_socket(true);
  if (!socket.fd) return found;
  const int fd = socket.fd.get();
  if (socket.raw) pass_only_answers_v6(fd);
  // Out of this interface only, one hop, and not back to this machine.
  const int ifindex = place.ifindex;
  const int hops = 1;
  const int no_loop = 0;
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &ifindex, sizeof ifindex);
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops);
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &no_loop, sizeof no_loop);
  // From the machine's own address in the target network: hosts answer from
  // their address of the same scope.
  const asio::ip::icmp::endpoint from(place.source, 0);
  if (::bind(fd, from.data(), static_cast<socklen_t>(from.size())) < 0) return found;

  const EchoTag tag = random_echo_tag();
  const auto message = make_echo6_request(tag);
  auto group = all_nodes_group();
  group.scope_id(static_cast<unsigned long>(place.ifindex));
  const asio::ip::icmp::endpoint to(group, 0);
  if (::sendto(fd, message.data(), message.size(), 0, to.data(),
               static_cast<socklen_t>(to.size())) < 0)
    return found;

  const auto deadline = Clock::now() + wait;
  std::array<std::uint8_t, kAnswerBufferSize> buffer{};
  for (int n = 0; n < kMaxDatagrams && Clock::now() < deadline; ++n) {
    if (!wait_readable(fd, deadline)) continue;
    asio::ip::icmp::endpoint source;
    socklen_t source_size = static_cast<socklen_t>(source.capacity());
    const auto received =
        ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT, source.data(), &source_size);
    if (received < 8 || source_size > source.capacity()) continue;
    source.resize(source_size);
    const std::span<const std::uint8_t> datagram(buffer.data(), static_cast<std::size_t>(received));
    // Only echo replies name a host that is there; errors about the
    // request say nothing of who else is on the link.
    if (datagram[0] != ICMP6_ECHO_REPLY || !answers_echo(datagram, true, tag, socket.raw)) continue;
    if (!source.address().is_v6()) continue;
    auto host = source.address().to_v6();
    if (!target.holds(host)) continue;
    host.scope_id(host.is_link_local() ? static_cast<unsigned long>(place.ifindex) : 0);
    add_once(found, host);
  }
  return found;
}

std::optional<LinkPlace> neighbour_place(const std::string& interface) {
  std::optional<LinkPlace> place;
  const IfaddrsList list = read_ifaddrs();
  for (const ifaddrs* i = list.get(); i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET6 || !i->ifa_name) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || interface != i->ifa_name) continue;
    const auto ip = ip_of_sockaddr(i->ifa_addr, sizeof(sockaddr_in6));
    const unsigned ifindex = ::if_nametoindex(i->ifa_name);
    if (!ip || ifindex == 0) continue;
    auto source = ip->to_v6();
    if (source.is_link_local()) {
      if (place) continue;
      source.scope_id(ifindex);
    }
    place = LinkPlace{i->ifa_name, static_cast<int>(ifindex), source};
    if (!source.is_link_local()) break;
  }
  return place;
}

std::vector<LinkNeighbour> discover_link_neighbours(const LinkPlace& place,
                                                    std::chrono::milliseconds wait,
                                                    Clock::duration recent) {
  // Every answer counts, whatever its scope.
  LinkTarget all;
  all.network = asio::ip::address_v6::any();
  all.prefix = 0;
  all.interface = place.interface;
  const auto echo_sent = Clock::now();
  const auto answered = echo_all_nodes(place, all, wait);
  const auto among_answers = [&](const asio::ip::address_v6& a) {
    return std::any_of(answered.begin(), answered.end(),
                       [&](const asio::ip::address_v6& b) { return same_bytes(a, b); });
  };
  std::vector<LinkNeighbour> found;
  NeighbourLookup neighbours;
  for (const auto& [address, entry] : neighbours.all(AF_INET6, place.ifindex)) {
    auto host = address.to_v6();
    if (!entry.hardware || !neighbour_state_resolved(entry.state) || host.is_multicast()) continue;
    // An answer is the device itself; an entry alone only when confirmed lately.
    if (!among_answers(host) && !lately_heard(entry, recent, Clock::now() - echo_sent)) continue;
    host.scope_id(host.is_link_local() ? static_cast<unsigned long>(place.ifindex) : 0);
    found.push_back({host, *entry.hardware});
  }
  return found;
}

std::vector<asio::ip::address_v6> discover_link(const LinkPlace& place, const LinkTarget& target,
                                                std::chrono::milliseconds wait,
                                                Clock::duration recent) {
  const auto echo_sent = Clock::now();
  std::vector<asio::ip::address_v6> found = echo_all_nodes(place, target, wait);
  NeighbourLookup neighbours;
  for (const auto& [address, entry] : neighbours.all(AF_INET6, place.ifindex)) {
    auto host = address.to_v6();
    if (!target.holds(host) || !lately_heard(entry, recent, Clock::now() - echo_sent)) continue;
    host.scope_id(host.is_link_local() ? static_cast<unsigned long>(place.ifindex) : 0);
    add_once(found, host);
  }
  const auto own = own_v6_addresses();
  std::erase_if(found, [&](const asio::ip::address_v6& a) {
    return std::any_of(own.begin(), own.end(),
                       [&](const asio::ip::address_v6& o) { return same_bytes(a, o); });
  });
  return found;
}

}  // namespace selvaro
