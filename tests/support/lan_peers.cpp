#include "support/lan_peers.hpp"

#include <asio/ip/address.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "net/mdns_message.hpp"
#include "net/netbios_status.hpp"
#include "support/lan_queries.hpp"

namespace selvaro::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Measured here: avahi answers for its name after about a second (it probes
// first) and for its services after about two; nmbd and minidlnad within a
// few tenths. The limit leaves room for a machine busy with other tests.
constexpr auto kReadyLimit = std::chrono::seconds(6);
constexpr auto kAnswerLimit = std::chrono::milliseconds(250);
constexpr auto kRetryPause = std::chrono::milliseconds(100);
constexpr std::uint16_t kQuestionId = 0x5e1f;

std::string not_installed(const std::string& program) {
  return program + " is not installed (tools/setup-test-peers.sh installs it)";
}

// Asks `answered` again and again until it holds, the daemon ended or the
// limit passed; why_not says which of the latter two.
bool wait_ready(const PeerDaemon& daemon, const std::string& what,
                const std::function<bool()>& answered, std::string& why_not) {
  const auto end = Clock::now() + kReadyLimit;
  while (Clock::now() < end) {
    if (!daemon.running()) {
      why_not = what + " ended before it answered:" + daemon.log_tail();
      return false;
    }
    const auto asked = Clock::now();
    if (answered()) return true;
    // A refusal comes back at once: no busy loop.
    std::this_thread::sleep_until(asked + kRetryPause);
  }
  why_not = what + " did not answer within " + std::to_string(kReadyLimit.count()) +
            " s:" + daemon.log_tail();
  return false;
}

std::string xml_escaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string avahi_service(const std::string& name, bool wildcards, const std::string& type,
                          int port, const std::vector<std::string>& texts) {
  std::string xml = "<?xml version=\"1.0\" standalone='no'?>\n<service-group>\n  <name";
  if (wildcards) xml += " replace-wildcards=\"yes\"";
  xml += '>';
  xml += xml_escaped(name);
  xml += "</name>\n  <service>\n    <type>";
  xml += type;
  xml += "</type>\n    <port>";
  xml += std::to_string(port);
  xml += "</port>\n";
  for (const auto& text : texts) {
    xml += "    <txt-record>";
    xml += xml_escaped(text);
    xml += "</txt-record>\n";
  }
  return xml + "  </service>\n</service-group>\n";
}

// The answer's records to an mDNS question asked once from an ordinary port
// (a one-shot question: answered to that port); null when none came.
std::optional<MdnsAnswer> ask_mdns(const std::string& address, const std::string& name,
                                   MdnsType type) {
  const auto question = mdns_question(kQuestionId, name, type, false);
  if (!question) return std::nullopt;
  const auto datagram = ask_udp(address, kMdnsPort, *question, kAnswerLimit);
  if (!datagram) return std::nullopt;
  auto answer = parse_mdns_answer(datagram->bytes);
  if (!answer || answer->id != kQuestionId) return std::nullopt;
  return answer;
}

bool has_record(const std::optional<MdnsAnswer>& answer, const std::string& owner, MdnsType type,
                const std::string& value_or_text) {
  if (!answer) return false;
  for (const auto& record : answer->records) {
    if (record.owner != owner || record.type != type) continue;
    if (record.value == value_or_text) return true;
    for (const auto& text : record.texts) {
      if (text == value_or_text) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> AvahiPeer::unavailable() {
  if (find_program("avahi-daemon").empty()) return not_installed("avahi-daemon");
  // Where its service files are bound over.
  if (!std::filesystem::is_directory("/etc/avahi/services"))
    return "/etc/avahi/services is missing (the avahi-daemon package makes it)";
  return std::nullopt;
}

std::unique_ptr<AvahiPeer> AvahiPeer::start(TestLan& lan, int k, const Options& options,
                                            std::string& why_not) {
  if (const auto missing = unavailable()) {
    why_not = *missing;
    return nullptr;
  }
  auto folder = std::make_unique<TempDir>();
  const auto config = folder->write("avahi-daemon.conf",
                                    "[server]\nhost-name=" + options.host_name +
                                        "\ndomain-name=local\nuse-ipv4=yes\nuse-ipv6=yes\n"
                                        "allow-interfaces=eth0\nenable-dbus=no\n"
                                        "[wide-area]\nenable-wide-area=no\n"
                                        "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
  const auto services = folder->path() / "services";
  std::filesystem::create_directories(services);
  if (options.model) {
    folder->write("services/device-info.service",
                  avahi_service("%h", true, "_device-info._tcp", 0, {"model=" + *options.model}));
  }
  if (options.printer) {
    folder->write("services/ipp.service",
                  avahi_service(*options.printer, false, "_ipp._tcp", 631,
                                {"ty=" + *options.printer, "product=(" + *options.printer + ")"}));
  }
  auto daemon = PeerDaemon::start(
      std::move(folder), lan.ns_name(k),
      {"mount --bind " + shell_quoted(services.string()) + " /etc/avahi/services"},
      {find_program("avahi-daemon"), "--no-chroot", "--no-drop-root", "--no-rlimits", "-f",
       config.string()},
      "daemon.log", why_not);
  if (!daemon) return nullptr;

  const std::string address = lan.v4(k);
  const std::string local_name = options.host_name + ".local";
  const std::string reverse = reverse_name(asio::ip::make_address(address));
  // Services are established after the host's own records: ready once every
  // one of them answers.
  const bool ready = wait_ready(
      *daemon, "avahi-daemon",
      [&] {
        if (!has_record(ask_mdns(address, reverse, MdnsType::Ptr), reverse, MdnsType::Ptr,
                        local_name))
          return false;
        const std::string info = options.host_name + "._device-info._tcp.local";
        if (options.model && !has_record(ask_mdns(address, info, MdnsType::Txt), info,
                                         MdnsType::Txt, "model=" + *options.model))
          return false;
        const std::string ipp = options.printer.value_or("") + "._ipp._tcp.local";
        return !options.printer || has_record(ask_mdns(address, ipp, MdnsType::Txt), ipp,
                                              MdnsType::Txt, "ty=" + *options.printer);
      },
      why_not);
  if (!ready) return nullptr;
  return std::make_unique<AvahiPeer>(std::move(*daemon), address, options);
}

std::optional<std::string> NmbdPeer::unavailable() {
  if (find_program("nmbd").empty()) return not_installed("nmbd");
  return std::nullopt;
}

std::unique_ptr<NmbdPeer> NmbdPeer::start(TestLan& lan, int k, const std::string& netbios_name,
                                          const std::string& workgroup, std::string& why_not) {
  if (const auto missing = unavailable()) {
    why_not = *missing;
    return nullptr;
  }
  auto folder = std::make_unique<TempDir>();
  const auto dir = [&](const char* name) {
    const auto path = folder->path() / name;
    std::filesystem::create_directories(path);
    return path.string();
  };
  const std::string logs = dir("log");
  const auto config = folder->write(
      "smb.conf", "[global]\nnetbios name = " + netbios_name + "\nworkgroup = " + workgroup +
                      "\ninterfaces = eth0\nbind interfaces only = yes\n"
                      "lock directory = " +
                      dir("lock") + "\nstate directory = " + dir("state") +
                      "\ncache directory = " + dir("cache") + "\npid directory = " + dir("pid") +
                      "\nprivate dir = " + dir("private") + "\nncalrpc dir = " + dir("ncalrpc") +
                      "\nlog file = " + logs + "/log.nmbd\nmax log size = 0\nload printers = no\n");
  // nmbd keeps its socket for unexpected packets in /run/samba/nmbd, a
  // folder compiled in: the private /run keeps instances apart. -l sends
  // even the first lines, written before the configuration is read, to the
  // test's folder rather than /var/log/samba.
  auto daemon = PeerDaemon::start(std::move(folder), lan.ns_name(k), {"mkdir -p /run/samba"},
                                  {find_program("nmbd"), "--foreground", "--no-process-group", "-s",
                                   config.string(), "-l", logs},
                                  "log/log.nmbd", why_not);
  if (!daemon) return nullptr;

  const std::string address = lan.v4(k);
  const bool ready = wait_ready(
      *daemon, "nmbd",
      [&] {
        const auto request = netbios_status_request(kQuestionId);
        const auto datagram = ask_udp(address, kNetbiosNamePort, request, kAnswerLimit);
        if (!datagram) return false;
        const auto status = parse_netbios_status(datagram->bytes, kQuestionId);
        return status && status->name == netbios_name && status->workgroup == workgroup;
      },
      why_not);
  if (!ready) return nullptr;
  return std::make_unique<NmbdPeer>(std::move(*daemon), address);
}

std::optional<std::string> MinidlnaPeer::unavailable() {
  if (find_program("minidlnad").empty()) return not_installed("minidlnad");
  return std::nullopt;
}

std::string MinidlnaPeer::description_url() const {
  return "http://" + address_ + ":" + std::to_string(kHttpPort) + "/rootDesc.xml";
}

std::unique_ptr<MinidlnaPeer> MinidlnaPeer::start(TestLan& lan, int k,
                                                  const std::string& friendly_name,
                                                  std::string& why_not) {
  if (const auto missing = unavailable()) {
    why_not = *missing;
    return nullptr;
  }
  auto folder = std::make_unique<TempDir>();
  for (const char* name : {"media", "db", "log"})
    std::filesystem::create_directories(folder->path() / name);
  // Appended piece by piece: GCC 12 at -O3 takes a chain of "literal" +
  // std::string&& for a write out of bounds.
  std::string text = "network_interface=eth0\nport=";
  text += std::to_string(kHttpPort);
  text += "\nfriendly_name=";
  text += friendly_name;
  for (const char* name : {"media", "db", "log"}) {
    text += "\n";
    text += name;
    text += "_dir=";
    text += (folder->path() / name).string();
  }
  text += "\ninotify=no\nnotify_interval=900\n";
  const auto config = folder->write("minidlna.conf", text);
  // -S: stays in the foreground (as under systemd) and logs to log_dir.
  auto daemon = PeerDaemon::start(std::move(folder), lan.ns_name(k), {},
                                  {find_program("minidlnad"), "-S", "-f", config.string(), "-P",
                                   (config.parent_path() / "minidlna.pid").string()},
                                  "log/minidlna.log", why_not);
  if (!daemon) return nullptr;

  const std::string address = lan.v4(k);
  const std::string url = "http://" + address + ":" + std::to_string(kHttpPort) + "/rootDesc.xml";
  const bool ready = wait_ready(
      *daemon, "minidlnad",
      [&] {
        const auto reply = http_get(url, kAnswerLimit);
        return reply && reply->status == 200;
      },
      why_not);
  if (!ready) return nullptr;
  return std::make_unique<MinidlnaPeer>(std::move(*daemon), address);
}

}  // namespace selvaro::testing
