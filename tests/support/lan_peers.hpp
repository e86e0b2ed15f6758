// Real responders on a TestLan host, for tests of what a scan learns from
// the devices themselves: avahi-daemon (multicast DNS), Samba's nmbd
// (NetBIOS node status) and minidlnad (SSDP and a UPnP description).
//
// Each start() runs the daemon inside host k's namespace (see PeerDaemon:
// private /run, own process group, own temporary folder) and returns only
// once it really answers this process, the scanning side on the bridge,
// asked with the project's own messages; a few seconds at most. Null with
// the reason when the program is missing or the daemon did not answer. The
// destructor stops the daemon and removes its folder. unavailable() tells
// beforehand whether the program is installed (tools/setup-test-peers.sh),
// so that a test can skip instead of failing.
//
// What avahi-daemon 0.8 answers to a one-shot question (sent from any port
// other than 5353 to <host>:5353; it answers that port directly, TTL 10):
// - PTR <reverse_name(address)>  ->  "<host_name>.local"
// - TXT <host_name>._device-info._tcp.local  ->  "model=<model>": avahi
//   publishes no device-info of its own; the service file here names the
//   instance after the host ("%h"), as Apple's devices do, so the name
//   follows from the reverse answer. A PTR question for
//   _device-info._tcp.local gets that instance with its TXT as well.
// - TXT <printer>._ipp._tcp.local  ->  "ty=<printer>", "product=(<printer>)"
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/peer_daemon.hpp"
#include "support/test_lan.hpp"

namespace selvaro::testing {

class AvahiPeer {
 public:
  struct Options {
    std::string host_name;               // a DNS label: "drucker-keller"
    std::optional<std::string> model;    // a _device-info._tcp service, TXT model=
    std::optional<std::string> printer;  // an _ipp._tcp service of that name, TXT ty=, product=
  };

  static std::optional<std::string> unavailable();
  static std::unique_ptr<AvahiPeer> start(TestLan& lan, int k, const Options& options,
                                          std::string& why_not);

  AvahiPeer(PeerDaemon daemon, std::string address, Options options)
      : daemon_(std::move(daemon)), address_(std::move(address)), options_(std::move(options)) {}

  const std::string& address() const { return address_; }
  // "<host_name>.local"
  std::string local_name() const { return options_.host_name + ".local"; }

 private:
  PeerDaemon daemon_;
  std::string address_;
  Options options_;
};

class NmbdPeer {
 public:
  static std::optional<std::string> unavailable();
  // `netbios_name` and `workgroup` in capitals, at most 15 characters.
  static std::unique_ptr<NmbdPeer> start(TestLan& lan, int k, const std::string& netbios_name,
                                         const std::string& workgroup, std::string& why_not);

  NmbdPeer(PeerDaemon daemon, std::string address)
      : daemon_(std::move(daemon)), address_(std::move(address)) {}

  const std::string& address() const { return address_; }

 private:
  PeerDaemon daemon_;
  std::string address_;
};

class MinidlnaPeer {
 public:
  static constexpr std::uint16_t kHttpPort = 8200;

  static std::optional<std::string> unavailable();
  static std::unique_ptr<MinidlnaPeer> start(TestLan& lan, int k, const std::string& friendly_name,
                                             std::string& why_not);

  MinidlnaPeer(PeerDaemon daemon, std::string address)
      : daemon_(std::move(daemon)), address_(std::move(address)) {}

  const std::string& address() const { return address_; }
  // Where its description is: http://<address>:8200/rootDesc.xml
  std::string description_url() const;

 private:
  PeerDaemon daemon_;
  std::string address_;
};

}  // namespace selvaro::testing
