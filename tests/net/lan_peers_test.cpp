// The messages a scan asks devices with, against real responders on a test
// LAN: avahi-daemon, Samba's nmbd and minidlnad, each in a host namespace
// of its own, asked from this process on the bridge.
#include "support/lan_peers.hpp"

#include <gtest/gtest.h>

#include <asio/ip/address.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "net/mdns_message.hpp"
#include "net/netbios_status.hpp"
#include "net/ssdp.hpp"
#include "net/upnp_description.hpp"
#include "support/lan_queries.hpp"

namespace selvaro {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kAnswerLimit{1000};
constexpr milliseconds kSilenceLimit{500};
// MX 1: every answer within a second.
constexpr milliseconds kSearchLimit{1500};
constexpr std::uint16_t kId = 0x2a17;

std::optional<MdnsAnswer> ask_mdns(const std::string& address, const std::string& name,
                                   MdnsType type, milliseconds limit = kAnswerLimit) {
  const auto question = mdns_question(kId, name, type, false);
  if (!question) return std::nullopt;
  const auto datagram = testing::ask_udp(address, kMdnsPort, *question, limit);
  if (!datagram) return std::nullopt;
  return parse_mdns_answer(datagram->bytes);
}

// The value of the first record of `type` for `owner`; empty when none.
std::string value_of(const std::optional<MdnsAnswer>& answer, const std::string& owner,
                     MdnsType type) {
  if (!answer) return {};
  for (const auto& record : answer->records) {
    if (record.owner == owner && record.type == type) return record.value;
  }
  return {};
}

std::vector<std::string> texts_of(const std::optional<MdnsAnswer>& answer,
                                  const std::string& owner) {
  if (!answer) return {};
  for (const auto& record : answer->records) {
    if (record.owner == owner && record.type == MdnsType::Txt) return record.texts;
  }
  return {};
}

std::optional<NetbiosStatus> ask_node_status(const std::string& address, milliseconds limit) {
  const auto request = netbios_status_request(kId);
  const auto datagram = testing::ask_udp(address, kNetbiosNamePort, request, limit);
  if (!datagram) return std::nullopt;
  return parse_netbios_status(datagram->bytes, kId);
}

// A LAN with host k on it; null (and the test skipped) when either cannot be.
std::unique_ptr<testing::TestLan> lan_with_host(int k, std::string& why_not) {
  auto lan = testing::TestLan::create(why_not);
  if (lan && !lan->add_host(k, "02:00:5e:10:00:" + std::to_string(10 + k))) {
    why_not = "cannot add host " + std::to_string(k);
    return nullptr;
  }
  return lan;
}

// The reverse name leads to the host's name; its first label names the
// device-info instance, whose TXT carries the model.
TEST(LanPeers, AvahiNamesItsAddressAndTellsItsModel) {
  if (const auto missing = testing::AvahiPeer::unavailable()) GTEST_SKIP() << *missing;
  std::string why;
  const auto lan = lan_with_host(5, why);
  if (!lan) GTEST_SKIP() << why;
  const auto peer = testing::AvahiPeer::start(
      *lan, 5, {"drucker-keller", "RackMac3,1", "Brother HL-L2350DW"}, why);
  ASSERT_TRUE(peer) << why;

  const std::string reverse = reverse_name(asio::ip::make_address(peer->address()));
  const std::string name =
      value_of(ask_mdns(peer->address(), reverse, MdnsType::Ptr), reverse, MdnsType::Ptr);
  ASSERT_EQ(name, "drucker-keller.local");

  const std::string info = name.substr(0, name.find('.')) + "._device-info._tcp.local";
  EXPECT_EQ(txt_value(texts_of(ask_mdns(peer->address(), info, MdnsType::Txt), info), "model"),
            "RackMac3,1");
  const std::string printer = "Brother HL-L2350DW._ipp._tcp.local";
  const auto printer_texts = texts_of(ask_mdns(peer->address(), printer, MdnsType::Txt), printer);
  EXPECT_EQ(txt_value(printer_texts, "ty"), "Brother HL-L2350DW");
  EXPECT_EQ(txt_value(printer_texts, "product"), "(Brother HL-L2350DW)");
}

// avahi publishes no device-info of its own: a plain Linux host gives its
// name and no model.
TEST(LanPeers, AvahiWithoutAModelAnswersItsNameOnly) {
  if (const auto missing = testing::AvahiPeer::unavailable()) GTEST_SKIP() << *missing;
  std::string why;
  const auto lan = lan_with_host(6, why);
  if (!lan) GTEST_SKIP() << why;
  const auto peer = testing::AvahiPeer::start(*lan, 6, {"werkbank", {}, {}}, why);
  ASSERT_TRUE(peer) << why;

  const std::string reverse = reverse_name(asio::ip::make_address(peer->address()));
  EXPECT_EQ(value_of(ask_mdns(peer->address(), reverse, MdnsType::Ptr), reverse, MdnsType::Ptr),
            "werkbank.local");
  const std::string info = "werkbank._device-info._tcp.local";
  EXPECT_TRUE(
      texts_of(ask_mdns(peer->address(), info, MdnsType::Txt, kSilenceLimit), info).empty());
}

TEST(LanPeers, NmbdTellsItsNameAndWorkgroup) {
  if (const auto missing = testing::NmbdPeer::unavailable()) GTEST_SKIP() << *missing;
  std::string why;
  const auto lan = lan_with_host(7, why);
  if (!lan) GTEST_SKIP() << why;
  const auto peer = testing::NmbdPeer::start(*lan, 7, "KELLER-NAS", "HEIMNETZ", why);
  ASSERT_TRUE(peer) << why;

  const auto status = ask_node_status(peer->address(), kAnswerLimit);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->name, "KELLER-NAS");
  EXPECT_EQ(status->workgroup, "HEIMNETZ");
  EXPECT_FALSE(status->unit_id);  // Samba reports zeros
}

// The search goes to the group on the bridge; the answer's LOCATION is
// fetched only as rewritten for the answering address.
TEST(LanPeers, MinidlnaAnswersTheSearchAndDescribesItself) {
  if (const auto missing = testing::MinidlnaPeer::unavailable()) GTEST_SKIP() << *missing;
  std::string why;
  const auto lan = lan_with_host(8, why);
  if (!lan) GTEST_SKIP() << why;
  const auto peer = testing::MinidlnaPeer::start(*lan, 8, "Wohnzimmer Medien", why);
  ASSERT_TRUE(peer) << why;

  std::optional<std::string> url;
  for (const auto& datagram : testing::ask_group(lan->bridge(), "239.255.255.250", kSsdpPort,
                                                 ssdp_search(false), kSearchLimit)) {
    ASSERT_EQ(datagram.from, peer->address());
    const auto answer = parse_ssdp_answer(datagram.text());
    ASSERT_TRUE(answer) << datagram.text();
    url = upnp_description_url(answer->location, asio::ip::make_address(datagram.from));
    ASSERT_TRUE(url) << answer->location;
  }
  ASSERT_TRUE(url) << "no answer to the search";
  EXPECT_EQ(*url, peer->description_url());

  const auto reply = testing::http_get(*url, kAnswerLimit);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200);
  const auto device = parse_upnp_description(reply->body);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->friendly_name, "Wohnzimmer Medien");
  EXPECT_EQ(device->device_type, "urn:schemas-upnp-org:device:MediaServer:1");
}

// A host that runs none of them stays silent to all three questions.
TEST(LanPeers, ASilentHostAnswersNone) {
  std::string why;
  const auto lan = lan_with_host(9, why);
  if (!lan) GTEST_SKIP() << why;
  const std::string address = lan->v4(9);

  const std::string reverse = reverse_name(asio::ip::make_address(address));
  EXPECT_FALSE(ask_mdns(address, reverse, MdnsType::Ptr, kSilenceLimit));
  EXPECT_FALSE(ask_node_status(address, kSilenceLimit));
  EXPECT_FALSE(testing::http_get("http://" + address + ":8200/rootDesc.xml", kSilenceLimit));
  EXPECT_TRUE(testing::ask_group(lan->bridge(), "239.255.255.250", kSsdpPort, ssdp_search(false),
                                 kSearchLimit)
                  .empty());
}

}  // namespace
}  // namespace selvaro
