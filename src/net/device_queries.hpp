#pragma once
// What the devices of a local link say about themselves when asked: the
// name and model they publish over mDNS, their NetBIOS name and workgroup,
// and their UPnP description. A scan asks every host it found on a link, all
// at once over a few sockets; each host has its own deadline, and an answer
// counts only when its id, its sender and its question are those asked.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "net/netbios_status.hpp"
#include "net/upnp_description.hpp"

namespace selvaro {

class Runtime;

// What one host said so far.
struct DeviceFacts {
  std::optional<std::string> mdns_name;  // "drucker-buero.local"
  std::optional<NetbiosStatus> netbios;
  // Its printer's ty= (else product=), else its _device-info model=.
  std::string model;
  std::vector<std::string> services;  // the mDNS service types it answered
  std::optional<UpnpDevice> upnp;

  bool operator==(const DeviceFacts&) const = default;
};

struct DeviceQueryTimes {
  // A host silent to its own one-shot query by then is asked once more
  // through the link's group.
  std::chrono::milliseconds multicast_after{250};
  // What a host that answers nothing costs.
  std::chrono::milliseconds deadline{800};
  // The model question, asked once the host named itself over mDNS.
  std::chrono::milliseconds model_deadline{400};
  // How long a link's devices have to answer the SSDP search (MX 1).
  std::chrono::milliseconds ssdp_window{1100};
  std::chrono::milliseconds fetch_timeout{2000};
};

// Hosts asked at once; more wait for a free place.
inline constexpr std::size_t kDeviceQueriesInFlight = 256;

class DeviceQueries : public std::enable_shared_from_this<DeviceQueries> {
 public:
  // Called on the executor whenever a host's facts grew.
  using Update = std::function<void(const asio::ip::address& host, const DeviceFacts& facts)>;

  // `executor` runs one handler at a time: every call, every answer and
  // every update happens on it. Null when no socket could be opened.
  static std::shared_ptr<DeviceQueries> open(const asio::any_io_executor& executor,
                                             Runtime& runtime, Update update,
                                             DeviceQueryTimes times = {});
  // For open() alone (make_shared needs a public constructor).
  class Key {
    friend class DeviceQueries;
    Key() = default;
  };
  DeviceQueries(Key, const asio::any_io_executor& executor, Runtime& runtime, Update update,
                DeviceQueryTimes times);
  DeviceQueries(const DeviceQueries&) = delete;
  DeviceQueries& operator=(const DeviceQueries&) = delete;
  ~DeviceQueries();

  // One SSDP search on the link of interface `ifindex` (IPv4), once per
  // link and run. Devices that answer it are fetched only once they are
  // asked below.
  void search_link(int ifindex);
  // Asks `host`, on the link of interface `ifindex`, once per run: mDNS and
  // (IPv4) NetBIOS, and its UPnP description when it answered the search.
  void ask(const asio::ip::address& host, int ifindex);
  // Waits until every host asked is done (answered or past its deadline),
  // the searches' windows are over and the fetches have ended, or until
  // `cancelled` says so; then closes the sockets. `waiting` hears how many
  // hosts are still to answer whenever that changes (0 at the end).
  asio::awaitable<void> finish(std::function<bool()> cancelled,
                               std::function<void(std::size_t hosts)> waiting = {});

 private:
  struct Host {
    asio::ip::address address;
    int ifindex = 0;
    std::string reverse;  // the question's name
    std::uint16_t mdns_id = 0;
    std::uint16_t netbios_id = 0;
    std::uint16_t model_id = 0;
    std::vector<std::string> model_names;  // what the model question asked
    std::chrono::steady_clock::time_point started, model_until;
    bool multicast_sent = false;
    bool mdns_heard = false;
    bool model_asked = false;
    bool model_heard = false;
    bool netbios_heard = false;
    bool fetch_started = false;
    bool done = false;
    DeviceFacts facts;
    std::unique_ptr<asio::steady_timer> wake;
  };

  asio::awaitable<void> query_host(std::shared_ptr<DeviceQueries> self, Host& host);
  asio::awaitable<void> receive(std::shared_ptr<DeviceQueries> self, asio::ip::udp::socket& socket);
  asio::awaitable<void> fetch(std::shared_ptr<DeviceQueries> self, Host& host, std::string url);
  void start_next();
  void on_datagram(const asio::ip::udp::endpoint& from, std::span<const std::uint8_t> data,
                   const asio::ip::udp::socket& socket);
  void on_mdns(Host& host, std::span<const std::uint8_t> data);
  void on_netbios(Host& host, std::span<const std::uint8_t> data);
  void on_ssdp(const asio::ip::address& from, std::span<const std::uint8_t> data);
  void send_mdns(Host& host, bool multicast);
  void ask_model(Host& host);
  void maybe_fetch(Host& host);
  bool complete(const Host& host) const;
  void changed(Host& host);
  std::uint16_t next_id();
  void close();

  asio::any_io_executor executor_;
  Runtime& runtime_;
  Update update_;
  DeviceQueryTimes times_;
  asio::ip::udp::socket v4_;    // mDNS and NetBIOS over IPv4
  asio::ip::udp::socket v6_;    // mDNS over IPv6 (closed when the system has none)
  asio::ip::udp::socket ssdp_;  // the SSDP search and its answers
  std::map<asio::ip::address, Host> hosts_;
  std::deque<Host*> waiting_;
  std::size_t active_ = 0;
  std::size_t fetches_ = 0;
  std::set<int> searched_;
  std::chrono::steady_clock::time_point ssdp_until_{};
  // Description addresses of devices that answered the search before they
  // were asked (bounded).
  std::map<asio::ip::address, std::string> locations_;
  std::minstd_rand ids_;
  bool closed_ = false;
};

}  // namespace selvaro
