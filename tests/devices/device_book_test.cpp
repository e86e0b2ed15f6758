#include "devices/device_book.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selvaro {
namespace {

HostSighting at(std::string ip, std::string mac, std::string name = {}) {
  HostSighting s;
  s.ip = std::move(ip);
  s.mac = std::move(mac);
  s.name = std::move(name);
  return s;
}

MergeRules watching(std::int64_t now, std::string gateway = "198.18.0.1") {
  MergeRules rules;
  rules.now = now;
  rules.alerts = true;
  rules.gateway = std::move(gateway);
  return rules;
}

const DeviceAlert* alert_of(const std::vector<DeviceAlert>& alerts, std::string_view summary) {
  for (const auto& a : alerts)
    if (a.summary == summary) return &a;
  return nullptr;
}

std::vector<std::string> summaries(const std::vector<DeviceAlert>& alerts) {
  std::vector<std::string> out;
  for (const auto& a : alerts) out.push_back(a.summary);
  return out;
}

constexpr const char* kRouter = "00:1b:21:00:00:01";
constexpr const char* kImpostor = "00:1b:21:00:00:66";
constexpr const char* kPrinter = "00:1b:21:00:00:05";

// The first scan fills the list quietly and says so in one line; a device
// that joins later is announced once, with its maker, name and addresses.
TEST(DeviceBook, TheFirstScanIsTheBaselineThenEachNewDeviceIsToldOnce) {
  DeviceBook book;
  // What the kernel's neighbour events bring before any scan is told by nobody.
  MergeRules heard = watching(50);
  heard.from_scan = false;
  EXPECT_TRUE(merge_sightings(book, std::vector{at("198.18.0.5", kPrinter)}, heard).empty());
  EXPECT_FALSE(book.baseline_taken);
  const std::vector<HostSighting> first = {at("198.18.0.1", kRouter, "router.lan"),
                                           at("198.18.0.5", kPrinter)};
  EXPECT_TRUE(merge_sightings(book, first, watching(100)).empty());
  EXPECT_TRUE(book.baseline_taken);
  EXPECT_EQ(book.baseline_line, "2 Geräte erfasst — ab jetzt wird jedes neue gemeldet");
  ASSERT_EQ(book.devices.size(), 2u);

  std::vector<HostSighting> second = first;
  second.push_back(at("198.18.0.9", "00:1B:21:00:00:09", "drucker.local"));
  const auto alerts = merge_sightings(book, second, watching(200));
  ASSERT_EQ(summaries(alerts), std::vector<std::string>{"Neues Gerät im Netz"});
  EXPECT_EQ(alerts[0].body, "drucker.local · 198.18.0.9 · 00:1b:21:00:00:09");
  EXPECT_TRUE(merge_sightings(book, second, watching(300)).empty()) << "told once";
  const DeviceRecord* added = find_device(book, "00:1b:21:00:00:09");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->first_seen, 200);
  EXPECT_EQ(added->last_seen, 300);
  EXPECT_EQ(book.devices.size(), 3u);
}

// Random (locally administered) addresses say so, and can be left unsaid as
// a group; without the watch nothing is told at all.
TEST(DeviceBook, RandomAddressesAndAQuietList) {
  struct Case {
    bool alerts;
    bool random_alerts;
    std::string mac;
    std::vector<std::string> told;
  };
  const Case cases[] = {
      {true, true, "02:11:22:33:44:55", {"Neues Gerät im Netz"}},
      {true, false, "02:11:22:33:44:55", {}},
      {true, false, "00:1b:21:00:00:07", {"Neues Gerät im Netz"}},
      {false, true, "00:1b:21:00:00:07", {}},
  };
  for (const Case& c : cases) {
    DeviceBook book;
    merge_sightings(book, std::vector{at("198.18.0.1", kRouter)}, watching(1));
    MergeRules rules = watching(2);
    rules.alerts = c.alerts;
    rules.random_alerts = c.random_alerts;
    const auto alerts = merge_sightings(book, std::vector{at("198.18.0.7", c.mac)}, rules);
    EXPECT_EQ(summaries(alerts), c.told) << c.mac;
    if (!alerts.empty() && c.mac.starts_with("02")) {
      EXPECT_NE(alerts[0].body.find("zufällige Hardware-Adresse"), std::string::npos);
    }
    EXPECT_EQ(book.devices.size(), 2u);
  }
}

// An address that answers with another hardware address: said once; for the
// gateway as a warning of an attack; an address flipping back and forth is
// said once for the episode, not on every flip.
TEST(DeviceBook, HardwareChangesAndTheGatewaysFlipsAreToldOnceEach) {
  DeviceBook book;
  merge_sightings(book, std::vector{at("198.18.0.1", kRouter), at("198.18.0.5", kPrinter)},
                  watching(0));
  const auto changed =
      merge_sightings(book, std::vector{at("198.18.0.1", kImpostor)}, watching(60));
  ASSERT_EQ(changed.size(), 2u) << "a new device, and the gateway's change";
  EXPECT_TRUE(alert_of(changed, "Neues Gerät im Netz"));
  const DeviceAlert* gateway = alert_of(changed, "Hardware-Adresse geändert");
  ASSERT_TRUE(gateway);
  EXPECT_TRUE(gateway->warning);
  EXPECT_NE(gateway->body.find("möglicher ARP-Angriff"), std::string::npos);
  EXPECT_TRUE(find_device(book, kRouter)->ipv4.empty()) << "the address moved to the impostor";

  const auto back = merge_sightings(book, std::vector{at("198.18.0.1", kRouter)}, watching(120));
  ASSERT_EQ(summaries(back), std::vector<std::string>{"Hardware-Adresse geändert"});
  EXPECT_NE(back[0].body.find("wechselt zwischen"), std::string::npos);
  std::size_t later = 0;
  for (int i = 0; i < 6; ++i) {
    later += merge_sightings(book, std::vector{at("198.18.0.1", i % 2 ? kRouter : kImpostor)},
                             watching(180 + 30 * i))
                 .size();
  }
  EXPECT_EQ(later, 0u) << "the flips of one episode";

  // Another address changing hands once, away from the gateway: no warning.
  const auto moved =
      merge_sightings(book, std::vector{at("198.18.0.5", "00:1b:21:00:00:55")}, watching(400));
  const DeviceAlert* change = alert_of(moved, "Hardware-Adresse geändert");
  ASSERT_TRUE(change);
  EXPECT_FALSE(change->warning);
  EXPECT_EQ(change->body.find("ARP"), std::string::npos);
}

// A name the user gave stays with the hardware address when the device takes
// another address; a host first seen by address alone becomes the device
// once its hardware address is known.
TEST(DeviceBook, OwnNamesFollowTheDeviceAndAddressesJoinTheirDevice) {
  DeviceBook book;
  merge_sightings(book, std::vector{at("198.18.0.20", kPrinter), at("198.18.0.30", "")},
                  watching(0));
  find_device(book, kPrinter)->own_name = "Drucker Büro";
  find_device(book, "198.18.0.30")->own_name = "Kamera";
  merge_sightings(book, std::vector{at("198.18.0.21", kPrinter)}, watching(10));
  EXPECT_EQ(own_name_of(book, kPrinter, "198.18.0.21"), "Drucker Büro");
  EXPECT_EQ(find_device(book, kPrinter)->ipv4,
            (std::vector<std::string>{"198.18.0.21", "198.18.0.20"}));

  merge_sightings(book, std::vector{at("198.18.0.30", "00:1b:21:00:00:30")}, watching(20));
  ASSERT_EQ(book.devices.size(), 2u);
  EXPECT_EQ(own_name_of(book, "00:1b:21:00:00:30", ""), "Kamera");

  // Also when the device is known by its hardware address already, at
  // another address: the name given to the address goes with it.
  merge_sightings(book, std::vector{at("198.18.0.50", "00:1b:21:00:00:50")}, watching(30));
  merge_sightings(book, std::vector{at("198.18.0.41", "")}, watching(31));
  find_device(book, "198.18.0.41")->own_name = "Flurdrucker";
  merge_sightings(book, std::vector{at("198.18.0.41", "00:1b:21:00:00:50")}, watching(32));
  EXPECT_EQ(book.devices.size(), 3u) << "the address-only entry joined its device";
  EXPECT_EQ(own_name_of(book, "00:1b:21:00:00:50", ""), "Flurdrucker");
}

// A watched device missed by the scans of its network is told gone once,
// after the number of scans set, and only when acknowledged.
TEST(DeviceBook, AnAcknowledgedDeviceIsToldGoneOnceAfterItsMisses) {
  DeviceBook book;
  merge_sightings(book, std::vector{at("198.18.0.5", kPrinter), at("198.18.0.6", kRouter)},
                  watching(0));
  find_device(book, kPrinter)->known = true;
  const std::vector<HostSighting> none;
  std::size_t told = 0;
  for (int scan = 1; scan <= 5; ++scan) {
    const auto alerts = count_missed(book, "198.18.0.0/24", none, 3, scan);
    told += alerts.size();
    if (scan < 3) {
      EXPECT_TRUE(alerts.empty());
    } else if (scan == 3) {
      EXPECT_EQ(summaries(alerts), std::vector<std::string>{"Gerät verschwunden"});
    }
  }
  EXPECT_EQ(told, 1u) << "the unacknowledged one is never told";
  merge_sightings(book, std::vector{at("198.18.0.5", kPrinter)}, watching(10));
  EXPECT_EQ(find_device(book, kPrinter)->missed, 0u);
  EXPECT_EQ(find_device(book, kPrinter)->events.back().kind, DeviceEvent::Kind::Returned);
  EXPECT_TRUE(count_missed(book, "198.18.1.0/24", none, 3, 20).empty()) << "another network";
}

}  // namespace
}  // namespace selvaro
