#include "net/neighbours.hpp"

#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/route/neighbour.h>
#include <netlink/socket.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>
#include <utility>

namespace selvaro {

namespace {

struct MsgDeleter {
  void operator()(nl_msg* msg) const { nlmsg_free(msg); }
};
using MsgPtr = std::unique_ptr<nl_msg, MsgDeleter>;

// Where the reply's parser leaves what it found.
struct Reply {
  std::optional<std::array<std::uint8_t, 6>> hardware;
};

void take_entry(nl_object* object, void* arg) {
  auto* reply = static_cast<Reply*>(arg);
  auto* neigh = reinterpret_cast<rtnl_neigh*>(object);
  const int state = rtnl_neigh_get_state(neigh);
  if (state < 0 || !neighbour_state_resolved(static_cast<std::uint16_t>(state))) return;
  const nl_addr* lladdr = rtnl_neigh_get_lladdr(neigh);
  if (!lladdr || nl_addr_get_len(lladdr) != 6) return;
  std::array<std::uint8_t, 6> mac{};
  std::memcpy(mac.data(), nl_addr_get_binary_addr(lladdr), mac.size());
  reply->hardware = mac;
}

int on_valid(nl_msg* msg, void* arg) {
  nl_msg_parse(msg, take_entry, arg);
  return NL_OK;
}

}  // namespace

bool neighbour_state_resolved(std::uint16_t nud_state) {
  return (nud_state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT)) != 0;
}

void NeighbourLookup::SocketDeleter::operator()(nl_sock* socket) const {
  nl_socket_free(socket);  // also closes it
}

NeighbourLookup::NeighbourLookup() = default;
NeighbourLookup::~NeighbourLookup() = default;

std::optional<std::array<std::uint8_t, 6>> NeighbourLookup::resolved(
    const asio::ip::address& address, int ifindex) {
  if (ifindex <= 0) return std::nullopt;
  SocketPtr socket;
  {
    const std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      socket = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!socket) {
    socket.reset(nl_socket_alloc());
    if (!socket) return std::nullopt;
    // The kernel answers a single get with the entry or an error, never with
    // an acknowledgement as well: one request, one message back.
    nl_socket_disable_auto_ack(socket.get());
    if (nl_connect(socket.get(), NETLINK_ROUTE) != 0) return std::nullopt;
    // The kernel answers at once; the bound only guards against a reply
    // that never comes.
    const timeval bound{1, 0};
    if (::setsockopt(nl_socket_get_fd(socket.get()), SOL_SOCKET, SO_RCVTIMEO, &bound,
                     sizeof bound) != 0)
      return std::nullopt;
  }

  ndmsg header{};
  header.ndm_family = static_cast<std::uint8_t>(address.is_v4() ? AF_INET : AF_INET6);
  header.ndm_ifindex = ifindex;
  const MsgPtr msg(nlmsg_alloc_simple(RTM_GETNEIGH, 0));
  if (!msg || nlmsg_append(msg.get(), &header, sizeof header, NLMSG_ALIGNTO) < 0)
    return std::nullopt;
  int put = 0;
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    put = nla_put(msg.get(), NDA_DST, static_cast<int>(bytes.size()), bytes.data());
  } else {
    const auto bytes = address.to_v6().to_bytes();
    put = nla_put(msg.get(), NDA_DST, static_cast<int>(bytes.size()), bytes.data());
  }
  if (put < 0) return std::nullopt;

  Reply reply;
  if (nl_socket_modify_cb(socket.get(), NL_CB_VALID, NL_CB_CUSTOM, on_valid, &reply) < 0 ||
      nl_send_auto(socket.get(), msg.get()) < 0)
    return std::nullopt;
  // No entry comes back as an error message: the socket is in step again.
  const int received = nl_recvmsgs_default(socket.get());
  nl_socket_modify_cb(socket.get(), NL_CB_VALID, NL_CB_DEFAULT, nullptr, nullptr);
  // The kernel's "no such entry" (or, before it could look up one entry,
  // "invalid" / "not supported") is the whole answer: the socket is in step.
  const bool answered = received >= 0 || received == -NLE_OBJ_NOTFOUND || received == -NLE_INVAL ||
                        received == -NLE_OPNOTSUPP;
  if (!answered) {
    // A socket whose reply went missing could hand its late answer to the
    // next request: it is not reused.
    return std::nullopt;
  }
  {
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(socket));
  }
  return reply.hardware;
}

std::string known_hardware_address(const asio::ip::address& address, InterfaceTable& interfaces,
                                   NeighbourLookup& neighbours) {
  const InterfaceTable::Place place = interfaces.locate(address);
  if (place.neighbour_ifindex == 0) return place.own_mac;
  if (const auto hardware = neighbours.resolved(address, place.neighbour_ifindex))
    return format_mac(*hardware);
  return place.own_mac;
}

}  // namespace selvaro
