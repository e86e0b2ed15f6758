#include "net/device_queries.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <string_view>
#include <utility>

#include "core/ascii.hpp"
#include "core/runtime.hpp"
#include "core/utf8.hpp"
#include "net/mdns_message.hpp"
#include "net/sockaddr.hpp"
#include "net/ssdp.hpp"
#include "net/upnp_fetch.hpp"

namespace selvaro {
namespace {

using Clock = std::chrono::steady_clock;
using Udp = asio::ip::udp;

// The largest datagram read; mDNS answers on a link stay far below.
constexpr std::size_t kDatagramBytes = 9000;
// SSDP answers kept for devices not (yet) asked.
constexpr std::size_t kMaxLocations = 1024;
// A device name longer than a DNS name can be is cut there.
constexpr std::size_t kMaxNameBytes = 255;
// mDNS asks for the largest hop limit (RFC 6762 §11); SSDP for a small one.
constexpr int kMdnsHops = 255;
constexpr int kSsdpHops = 2;

constexpr std::array<std::string_view, 2> kPrinterServices = {"_ipp._tcp", "_printer._tcp"};

std::string cut_name(std::string name) {
  name.resize(utf8_cut(name, kMaxNameBytes));
  return name;
}

// The outgoing interface of the socket's multicast datagrams.
void send_multicast_on(Udp::socket& socket, int ifindex, bool ipv6) {
  if (ipv6) {
    asio::error_code ignored;
    socket.set_option(asio::ip::multicast::outbound_interface(static_cast<unsigned>(ifindex)),
                      ignored);
    return;
  }
  ip_mreqn request{};
  request.imr_ifindex = ifindex;
  ::setsockopt(socket.native_handle(), IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof request);
}

bool open_socket(Udp::socket& socket, const Udp& protocol, int hops) {
  asio::error_code ec;
  socket.open(protocol, ec);
  if (ec) return false;
  if (protocol == Udp::v6()) socket.set_option(asio::ip::v6_only(true), ec);
  socket.bind(Udp::endpoint(protocol, 0), ec);
  if (ec) {
    socket.close(ec);
    return false;
  }
  socket.set_option(asio::ip::multicast::hops(hops), ec);
  // Our own queries are no answers.
  socket.set_option(asio::ip::multicast::enable_loopback(false), ec);
  return true;
}

// "_ipp._tcp" for an owner "_ipp._tcp.local" or "Büro._ipp._tcp.local".
std::optional<std::string_view> printer_service_of(std::string_view owner) {
  for (const std::string_view service : kPrinterServices) {
    const std::string suffix = std::string(service) + ".local";
    if (ascii_iends_with(owner, suffix)) return service;
  }
  return std::nullopt;
}

// "product=(HP LaserJet M404)" gives "HP LaserJet M404".
std::string without_parentheses(std::string text) {
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')')
    text = text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

DeviceQueries::DeviceQueries(Key, const asio::any_io_executor& executor, Runtime& runtime,
                             Update update, DeviceQueryTimes times)
    : executor_(executor),
      runtime_(runtime),
      update_(std::move(update)),
      times_(times),
      v4_(executor),
      v6_(executor),
      ssdp_(executor),
      ids_(std::random_device{}()) {}

DeviceQueries::~DeviceQueries() = default;

std::shared_ptr<DeviceQueries> DeviceQueries::open(const asio::any_io_executor& executor,
                                                   Runtime& runtime, Update update,
                                                   DeviceQueryTimes times) {
  auto self = std::make_shared<DeviceQueries>(Key{}, executor, runtime, std::move(update), times);
  const bool v4 = open_socket(self->v4_, Udp::v4(), kMdnsHops);
  const bool v6 = open_socket(self->v6_, Udp::v6(), kMdnsHops);
  const bool ssdp = open_socket(self->ssdp_, Udp::v4(), kSsdpHops);
  if (!v4 && !v6) return nullptr;
  if (v4) asio::co_spawn(executor, self->receive(self, self->v4_), asio::detached);
  if (v6) asio::co_spawn(executor, self->receive(self, self->v6_), asio::detached);
  if (ssdp) asio::co_spawn(executor, self->receive(self, self->ssdp_), asio::detached);
  return self;
}

std::uint16_t DeviceQueries::next_id() {
  // 0 is the id of the multicast question; a random id keeps a stray or
  // forged answer from matching by chance.
  std::uint16_t id = 0;
  while (id == 0) id = static_cast<std::uint16_t>(ids_());
  return id;
}

void DeviceQueries::search_link(int ifindex) {
  if (closed_ || ifindex <= 0 || !ssdp_.is_open() || !searched_.insert(ifindex).second) return;
  send_multicast_on(ssdp_, ifindex, false);
  const std::string search = ssdp_search(false);
  asio::error_code ignored;
  ssdp_.send_to(asio::buffer(search), Udp::endpoint(ssdp_group(false), kSsdpPort), 0, ignored);
  ssdp_until_ = std::max(ssdp_until_, Clock::now() + times_.ssdp_window);
}

void DeviceQueries::ask(const asio::ip::address& host, int ifindex) {
  const asio::ip::address address = unmapped(host);
  if (closed_ || hosts_.contains(address)) return;
  if ((address.is_v4() && !v4_.is_open()) || (address.is_v6() && !v6_.is_open())) return;
  Host& h = hosts_[address];
  h.address = address;
  h.ifindex = ifindex;
  h.wake = std::make_unique<asio::steady_timer>(executor_);
  waiting_.push_back(&h);
  start_next();
}

void DeviceQueries::start_next() {
  while (!closed_ && active_ < kDeviceQueriesInFlight && !waiting_.empty()) {
    Host& h = *waiting_.front();
    waiting_.pop_front();
    ++active_;
    asio::co_spawn(executor_, query_host(shared_from_this(), h), asio::detached);
  }
}

void DeviceQueries::send_mdns(Host& host, bool multicast) {
  // Multicast: id 0 (some phones answer only that) and the bit asking for
  // a direct answer, so that the answer comes back to this port alone.
  const auto query =
      mdns_question(multicast ? 0 : host.mdns_id, host.reverse, MdnsType::Ptr, multicast);
  if (!query) return;
  Udp::socket& socket = host.address.is_v4() ? v4_ : v6_;
  asio::error_code ignored;
  if (!multicast) {
    socket.send_to(asio::buffer(*query), Udp::endpoint(host.address, kMdnsPort), 0, ignored);
    return;
  }
  const bool v6 = host.address.is_v6();
  send_multicast_on(socket, host.ifindex, v6);
  asio::ip::address group = mdns_group(v6);
  if (v6) {
    asio::ip::address_v6 scoped = group.to_v6();
    scoped.scope_id(static_cast<unsigned>(host.ifindex));
    group = scoped;
  }
  socket.send_to(asio::buffer(*query), Udp::endpoint(group, kMdnsPort), 0, ignored);
}

void DeviceQueries::ask_model(Host& host) {
  if (host.model_asked || !host.facts.mdns_name) return;
  const std::string& name = *host.facts.mdns_name;
  if (!ascii_iends_with(name, ".local")) return;
  // A device publishes its model under its own host label.
  const std::string label = name.substr(0, name.find('.'));
  host.model_names = {label + "._device-info._tcp.local"};
  std::vector<MdnsQuestion> questions = {{host.model_names.front(), MdnsType::Txt}};
  for (const std::string_view service : kPrinterServices) {
    questions.push_back({std::string(service) + ".local", MdnsType::Ptr});
    host.model_names.push_back(std::string(service) + ".local");
  }
  host.model_id = next_id();
  const auto query = mdns_query(host.model_id, questions, true);
  if (!query) return;
  host.model_asked = true;
  host.model_until = Clock::now() + times_.model_deadline;
  Udp::socket& socket = host.address.is_v4() ? v4_ : v6_;
  asio::error_code ignored;
  socket.send_to(asio::buffer(*query), Udp::endpoint(host.address, kMdnsPort), 0, ignored);
}

bool DeviceQueries::complete(const Host& host) const {
  const bool mdns = host.mdns_heard && (!host.model_asked || host.model_heard);
  const bool netbios = host.netbios_heard || host.address.is_v6();
  return mdns && netbios;
}

asio::awaitable<void> DeviceQueries::query_host(std::shared_ptr<DeviceQueries> self, Host& host) {
  host.started = Clock::now();
  host.reverse = reverse_name(host.address);
  host.mdns_id = next_id();
  send_mdns(host, false);
  if (host.address.is_v4()) {
    host.netbios_id = next_id();
    const auto request = netbios_status_request(host.netbios_id);
    asio::error_code ignored;
    v4_.send_to(asio::buffer(request), Udp::endpoint(host.address, kNetbiosNamePort), 0, ignored);
  }
  if (const auto known = locations_.find(host.address); known != locations_.end())
    maybe_fetch(host);
  const auto multicast_at = host.started + times_.multicast_after;
  for (;;) {
    if (closed_ || runtime_.stopping()) break;
    const auto now = Clock::now();
    if (!host.multicast_sent && !host.mdns_heard && now >= multicast_at) {
      host.multicast_sent = true;
      send_mdns(host, true);
    }
    auto until = host.started + times_.deadline;
    if (host.model_asked) until = std::max(until, host.model_until);
    if (complete(host) || now >= until) break;
    if (!host.multicast_sent && !host.mdns_heard) until = std::min(until, multicast_at);
    host.wake->expires_at(until);
    asio::error_code woken;  // an answer cancels the wait
    co_await host.wake->async_wait(asio::redirect_error(asio::use_awaitable, woken));
  }
  host.done = true;
  --active_;
  self->start_next();
}

asio::awaitable<void> DeviceQueries::receive(std::shared_ptr<DeviceQueries> self,
                                             Udp::socket& socket) {
  std::vector<std::uint8_t> buffer(kDatagramBytes);
  Udp::endpoint from;
  for (;;) {
    asio::error_code ec;
    const std::size_t size = co_await socket.async_receive_from(
        asio::buffer(buffer), from, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !socket.is_open() || closed_) break;
    if (ec) continue;  // e.g. a port-unreachable report for an earlier datagram
    self->on_datagram(from, std::span(buffer.data(), size), socket);
  }
}

void DeviceQueries::on_datagram(const Udp::endpoint& from, std::span<const std::uint8_t> data,
                                const Udp::socket& socket) {
  const asio::ip::address sender = unmapped(from.address());
  if (&socket == &ssdp_) {
    on_ssdp(sender, data);
    return;
  }
  const auto it = hosts_.find(sender);
  if (it == hosts_.end()) return;  // not asked: nobody's answer
  Host& host = it->second;
  if (from.port() == kMdnsPort) {
    on_mdns(host, data);
  } else if (from.port() == kNetbiosNamePort && host.address.is_v4()) {
    on_netbios(host, data);
  }
}

void DeviceQueries::on_mdns(Host& host, std::span<const std::uint8_t> data) {
  const auto answer = parse_mdns_answer(data);
  if (!answer) return;
  const auto asked = [&](const std::string& name) {
    return answer->questions.empty() ||
           std::any_of(answer->questions.begin(), answer->questions.end(),
                       [&](const std::string& q) { return ascii_iequals(q, name); });
  };
  bool grew = false;
  const bool name_answer = answer->id == host.mdns_id || (host.multicast_sent && answer->id == 0);
  if (name_answer && asked(host.reverse) && !host.facts.mdns_name) {
    for (const MdnsRecord& r : answer->records) {
      if (r.type == MdnsType::Ptr && ascii_iequals(r.owner, host.reverse) && !r.value.empty()) {
        host.facts.mdns_name = cut_name(r.value);
        host.mdns_heard = true;
        grew = true;
        ask_model(host);
        break;
      }
    }
  }
  if (host.model_asked && answer->id == host.model_id) {
    const auto model_question = [&](const std::string& name) {
      return std::any_of(host.model_names.begin(), host.model_names.end(),
                         [&](const std::string& n) { return ascii_iequals(n, name); });
    };
    bool ours = answer->questions.empty();
    for (const std::string& q : answer->questions) ours = ours || model_question(q);
    if (ours) {
      host.model_heard = true;
      std::string printer_model, device_model;
      for (const MdnsRecord& r : answer->records) {
        if (r.type == MdnsType::Txt && ascii_iequals(r.owner, host.model_names.front())) {
          device_model = txt_value(r.texts, "model").value_or("");
        } else if (const auto service = printer_service_of(r.owner)) {
          const std::string type(*service);
          if (std::find(host.facts.services.begin(), host.facts.services.end(), type) ==
              host.facts.services.end()) {
            host.facts.services.push_back(type);
            grew = true;
          }
          if (r.type == MdnsType::Txt && printer_model.empty()) {
            printer_model = txt_value(r.texts, "ty").value_or("");
            if (printer_model.empty())
              printer_model = without_parentheses(txt_value(r.texts, "product").value_or(""));
          }
        }
      }
      std::string model = cut_name(printer_model.empty() ? device_model : printer_model);
      if (!model.empty() && model != host.facts.model) {
        host.facts.model = std::move(model);
        grew = true;
      }
    }
  }
  if (grew) changed(host);
  if (complete(host)) host.wake->cancel();
}

void DeviceQueries::on_netbios(Host& host, std::span<const std::uint8_t> data) {
  if (host.netbios_heard) return;
  auto status = parse_netbios_status(data, host.netbios_id);
  if (!status) return;
  host.netbios_heard = true;
  host.facts.netbios = std::move(*status);
  changed(host);
  if (complete(host)) host.wake->cancel();
}

void DeviceQueries::on_ssdp(const asio::ip::address& from, std::span<const std::uint8_t> data) {
  const auto answer =
      parse_ssdp_answer(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!answer || answer->location.empty()) return;
  const auto it = hosts_.find(from);
  if (it == hosts_.end()) {
    if (locations_.size() < kMaxLocations) locations_.try_emplace(from, answer->location);
    return;
  }
  locations_.try_emplace(from, answer->location);
  maybe_fetch(it->second);
}

void DeviceQueries::maybe_fetch(Host& host) {
  if (host.fetch_started || closed_) return;
  const auto location = locations_.find(host.address);
  if (location == locations_.end()) return;
  auto url = upnp_description_url(location->second, host.address);
  if (!url) return;
  host.fetch_started = true;
  ++fetches_;
  asio::co_spawn(executor_, fetch(shared_from_this(), host, std::move(*url)), asio::detached);
}

asio::awaitable<void> DeviceQueries::fetch(std::shared_ptr<DeviceQueries> self, Host& host,
                                           std::string url) {
  const std::chrono::milliseconds timeout = times_.fetch_timeout;
  auto get = [&url, timeout] { return fetch_upnp_description(url, timeout); };
  std::optional<std::string> body;
  try {
    body = co_await runtime_.run_blocking_ref(get);
  } catch (...) {
    body.reset();  // no description rather than no scan
  }
  --self->fetches_;
  if (!body || closed_) co_return;
  if (auto device = parse_upnp_description(*body)) {
    host.facts.upnp = std::move(*device);
    changed(host);
  }
}

void DeviceQueries::changed(Host& host) {
  if (update_ && !closed_) update_(host.address, host.facts);
}

asio::awaitable<void> DeviceQueries::finish(std::function<bool()> cancelled,
                                            std::function<void(std::size_t hosts)> waiting) {
  asio::steady_timer tick(executor_);
  constexpr std::chrono::milliseconds kTick{20};
  std::optional<std::size_t> told;
  for (;;) {
    if (closed_ || runtime_.stopping() || (cancelled && cancelled())) break;
    const std::size_t hosts = active_ + waiting_.size() + fetches_;
    if (waiting && told != hosts) {
      told = hosts;
      waiting(hosts);
    }
    if (hosts == 0 && Clock::now() >= ssdp_until_) break;
    tick.expires_after(kTick);
    asio::error_code ignored;
    co_await tick.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  if (waiting && told != 0u) waiting(0);
  close();
}

void DeviceQueries::close() {
  if (closed_) return;
  closed_ = true;
  asio::error_code ignored;
  v4_.close(ignored);
  v6_.close(ignored);
  ssdp_.close(ignored);
  for (auto& [address, host] : hosts_) host.wake->cancel();
  waiting_.clear();
}

}  // namespace selvaro
