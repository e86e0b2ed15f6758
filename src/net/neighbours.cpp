#include "net/neighbours.hpp"

#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <netlink/socket.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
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
  std::optional<NeighbourEntry> entry;
};

// Where a dump's parser collects the entries of one interface.
struct DumpReply {
  int ifindex = 0;
  std::vector<std::pair<asio::ip::address, NeighbourEntry>> entries;
};

// The kernel reports an entry's ages in clock ticks of USER_HZ, what
// sysconf(_SC_CLK_TCK) gives (100 on Linux), not in its own jiffies.
std::chrono::milliseconds ticks_to_ms(std::uint32_t ticks) {
  static const long hz = ::sysconf(_SC_CLK_TCK);
  const long per_second = hz > 0 ? hz : 100;
  return std::chrono::milliseconds(static_cast<std::int64_t>(ticks) * 1000 / per_second);
}

// Read from the raw message: libnl's neighbour object has no getter for
// NDA_CACHEINFO in every version.
std::optional<NeighbourEntry> parse_entry(nlmsghdr* header) {
  if (header->nlmsg_type != RTM_NEWNEIGH || !nlmsg_valid_hdr(header, sizeof(ndmsg)))
    return std::nullopt;
  const auto* ndm = static_cast<const ndmsg*>(nlmsg_data(header));
  NeighbourEntry entry;
  entry.state = ndm->ndm_state;
  if (const nlattr* lladdr = nlmsg_find_attr(header, sizeof(ndmsg), NDA_LLADDR);
      lladdr && nla_len(lladdr) == 6) {
    HardwareAddress mac{};
    std::memcpy(mac.data(), nla_data(lladdr), mac.size());
    entry.hardware = mac;
  }
  if (const nlattr* cache = nlmsg_find_attr(header, sizeof(ndmsg), NDA_CACHEINFO);
      cache && nla_len(cache) >= static_cast<int>(sizeof(nda_cacheinfo))) {
    nda_cacheinfo info{};
    std::memcpy(&info, nla_data(cache), sizeof info);
    entry.confirmed_age = ticks_to_ms(info.ndm_confirmed);
    entry.updated_age = ticks_to_ms(info.ndm_updated);
  }
  return entry;
}

int on_valid(nl_msg* msg, void* arg) {
  if (auto entry = parse_entry(nlmsg_hdr(msg))) static_cast<Reply*>(arg)->entry = entry;
  return NL_OK;
}

// One entry of a dump, with its address; other interfaces' are skipped (an
// older kernel dumps them all).
int on_dump_entry(nl_msg* msg, void* arg) {
  auto* reply = static_cast<DumpReply*>(arg);
  nlmsghdr* header = nlmsg_hdr(msg);
  const auto entry = parse_entry(header);
  if (!entry) return NL_OK;
  const auto* ndm = static_cast<const ndmsg*>(nlmsg_data(header));
  const nlattr* dst = nlmsg_find_attr(header, sizeof(ndmsg), NDA_DST);
  if (ndm->ndm_ifindex != reply->ifindex || !dst) return NL_OK;
  if (ndm->ndm_family == AF_INET6 && nla_len(dst) == 16) {
    asio::ip::address_v6::bytes_type bytes{};
    std::memcpy(bytes.data(), nla_data(dst), bytes.size());
    reply->entries.emplace_back(asio::ip::address_v6(bytes), *entry);
  } else if (ndm->ndm_family == AF_INET && nla_len(dst) == 4) {
    asio::ip::address_v4::bytes_type bytes{};
    std::memcpy(bytes.data(), nla_data(dst), bytes.size());
    reply->entries.emplace_back(asio::ip::address_v4(bytes), *entry);
  }
  return NL_OK;
}

// A request naming one entry: family, interface and destination address.
MsgPtr entry_request(int type, int flags, const asio::ip::address& address, int ifindex,
                     std::uint16_t state) {
  ndmsg header{};
  header.ndm_family = static_cast<std::uint8_t>(address.is_v4() ? AF_INET : AF_INET6);
  header.ndm_ifindex = ifindex;
  header.ndm_state = state;
  MsgPtr msg(nlmsg_alloc_simple(type, flags));
  if (!msg || nlmsg_append(msg.get(), &header, sizeof header, NLMSG_ALIGNTO) < 0) return nullptr;
  int put = 0;
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    put = nla_put(msg.get(), NDA_DST, static_cast<int>(bytes.size()), bytes.data());
  } else {
    const auto bytes = address.to_v6().to_bytes();
    put = nla_put(msg.get(), NDA_DST, static_cast<int>(bytes.size()), bytes.data());
  }
  if (put < 0) return nullptr;
  return msg;
}

}  // namespace

bool neighbour_state_resolved(std::uint16_t nud_state) {
  return (nud_state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT)) != 0;
}

bool neighbour_state_permanent(std::uint16_t nud_state) {
  return (nud_state & NUD_PERMANENT) != 0;
}

bool confirmed_within(const NeighbourEntry& entry, std::chrono::steady_clock::duration window) {
  if (!entry.hardware || !entry.confirmed_age) return false;
  if (!neighbour_state_resolved(entry.state) || neighbour_state_permanent(entry.state))
    return false;
  // The age comes from the kernel's coarser tick clock, in whole ticks, and
  // that clock lags the steady one when the machine is busy (tens of
  // milliseconds on a loaded virtual machine): an answer just inside a short
  // window can read as older than the window. The slack still tells a fresh
  // confirmation from the stale entries this guards against.
  constexpr std::chrono::milliseconds kTickClockSlack{200};
  return *entry.confirmed_age < window + std::max(kTickClockSlack, ticks_to_ms(1));
}

void NeighbourLookup::SocketDeleter::operator()(nl_sock* socket) const {
  nl_socket_free(socket);  // also closes it
}

NeighbourLookup::NeighbourLookup() = default;
NeighbourLookup::~NeighbourLookup() = default;

NeighbourLookup::SocketPtr NeighbourLookup::take_socket() {
  {
    const std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      SocketPtr socket = std::move(idle_.back());
      idle_.pop_back();
      return socket;
    }
  }
  SocketPtr socket(nl_socket_alloc());
  if (!socket) return nullptr;
  // The kernel answers a single get with the entry or an error, never with
  // an acknowledgement as well: one request, one message back. A change
  // asks for its acknowledgement itself.
  nl_socket_disable_auto_ack(socket.get());
  if (nl_connect(socket.get(), NETLINK_ROUTE) != 0) return nullptr;
  // The kernel answers at once; the bound only guards against a reply
  // that never comes.
  const timeval bound{1, 0};
  if (::setsockopt(nl_socket_get_fd(socket.get()), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) !=
      0)
    return nullptr;
  return socket;
}

void NeighbourLookup::give_back(SocketPtr socket) {
  const std::lock_guard lock(mutex_);
  idle_.push_back(std::move(socket));
}

std::optional<NeighbourEntry> NeighbourLookup::entry(const asio::ip::address& address,
                                                     int ifindex) {
  if (ifindex <= 0) return std::nullopt;
  SocketPtr socket = take_socket();
  if (!socket) return std::nullopt;
  const MsgPtr msg = entry_request(RTM_GETNEIGH, 0, address, ifindex, 0);
  if (!msg) return std::nullopt;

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
  give_back(std::move(socket));
  return reply.entry;
}

std::vector<std::pair<asio::ip::address, NeighbourEntry>> NeighbourLookup::all(int family,
                                                                               int ifindex) {
  if (ifindex <= 0) return {};
  // A socket of its own: a dump answers in many messages and ends with DONE.
  SocketPtr socket(nl_socket_alloc());
  if (!socket || nl_connect(socket.get(), NETLINK_ROUTE) != 0) return {};
  const timeval bound{1, 0};
  ::setsockopt(nl_socket_get_fd(socket.get()), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  ndmsg header{};
  header.ndm_family = static_cast<std::uint8_t>(family);
  header.ndm_ifindex = ifindex;
  const MsgPtr msg(nlmsg_alloc_simple(RTM_GETNEIGH, NLM_F_DUMP));
  if (!msg || nlmsg_append(msg.get(), &header, sizeof header, NLMSG_ALIGNTO) < 0) return {};
  DumpReply reply{ifindex, {}};
  if (nl_socket_modify_cb(socket.get(), NL_CB_VALID, NL_CB_CUSTOM, on_dump_entry, &reply) < 0 ||
      nl_send_auto(socket.get(), msg.get()) < 0 || nl_recvmsgs_default(socket.get()) < 0)
    return {};
  return std::move(reply.entries);
}

std::optional<HardwareAddress> NeighbourLookup::resolved(const asio::ip::address& address,
                                                         int ifindex) {
  const auto found = entry(address, ifindex);
  if (!found || !neighbour_state_resolved(found->state)) return std::nullopt;
  return found->hardware;
}

bool NeighbourLookup::request_probe(const asio::ip::address& address, int ifindex) {
  // An administrator's change may turn any entry into PROBE, a hand-set one
  // too: only a reachable one is asked about. The kernel keeps the address
  // when the request names none.
  const auto found = entry(address, ifindex);
  if (!found || found->state != NUD_REACHABLE || !found->hardware) return false;
  SocketPtr socket = take_socket();
  if (!socket) return false;
  const MsgPtr msg =
      entry_request(RTM_NEWNEIGH, NLM_F_REPLACE | NLM_F_ACK, address, ifindex, NUD_PROBE);
  if (!msg || nl_send_auto(socket.get(), msg.get()) < 0) return false;
  // The acknowledgement, or the refusal of an unprivileged caller (EPERM).
  const int received = nl_recvmsgs_default(socket.get());
  const bool in_step = received >= 0 || received == -NLE_PERM || received == -NLE_OBJ_NOTFOUND ||
                       received == -NLE_INVAL || received == -NLE_OPNOTSUPP;
  if (in_step) give_back(std::move(socket));
  return received >= 0;
}

std::string confirmed_hardware_address(const asio::ip::address& address, InterfaceTable& interfaces,
                                       NeighbourLookup& neighbours,
                                       std::chrono::steady_clock::duration window) {
  const InterfaceTable::Place place = interfaces.locate(address);
  if (place.neighbour_ifindex == 0) return place.own_mac;
  const auto found = neighbours.entry(address, place.neighbour_ifindex);
  if (found && confirmed_within(*found, window)) return format_mac(*found->hardware);
  return place.own_mac;
}

}  // namespace selvaro
