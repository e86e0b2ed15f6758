#include "scanner/device_kinds.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace selvaro {
namespace {

// What a device said of itself, in the few fields a case needs.
struct Said {
  std::string device_type = {};
  std::string model = {};
  std::string maker = {};
  std::vector<DeviceName> names = {};
  std::vector<std::string> services = {};
};

DeviceIdentity identity(const Said& said) {
  DeviceIdentity d;
  d.device_type = said.device_type;
  d.model = said.model;
  d.maker = said.maker;
  d.names = said.names;
  d.services = said.services;
  return d;
}

DeviceName mdns(std::string name) {
  return {NameSource::Mdns, std::move(name), {}};
}
DeviceName netbios(std::string name) {
  return {NameSource::Netbios, std::move(name), "HEIM"};
}
DeviceName upnp(std::string name) {
  return {NameSource::Upnp, std::move(name), {}};
}

TEST(DeviceKinds, EachRowIsComplete) {
  std::set<std::string> ids;
  for (const DeviceKindRow& row : device_kinds()) {
    EXPECT_TRUE(ids.insert(row.id).second) << row.id << " twice";
    EXPECT_NE(std::string(row.icon), "") << row.id;
    EXPECT_NE(std::string(row.label), "") << row.id;
    EXPECT_FALSE(row.words.empty()) << row.id;
    EXPECT_EQ(device_kind(row.id), &row);
  }
  EXPECT_GE(ids.size(), 9u);
  EXPECT_EQ(device_kind(""), nullptr);
  EXPECT_EQ(device_kind("toaster"), nullptr);
  const DeviceKindRow* printer = device_kind("printer");
  ASSERT_TRUE(printer);
  EXPECT_STREQ(printer->icon, "🖨️");
  EXPECT_STREQ(printer->label, "Drucker");
}

TEST(DeviceKinds, WordsThenServicesThenPorts) {
  struct Case {
    const char* what;
    Said said;
    std::optional<std::string> reverse_name;
    std::vector<std::uint16_t> ports;
    const char* kind;
  };
  const Case cases[] = {
      // Words, wherever the device says them.
      {"UPnP gateway", {"urn:schemas-upnp-org:device:InternetGatewayDevice:1"}, {}, {}, "router"},
      {"UPnP WAN device", {"urn:schemas-upnp-org:device:WANDevice:1"}, {}, {}, "router"},
      {"systemd's gateway name", {}, "_gateway", {}, "router"},
      {"media renderer", {"urn:schemas-upnp-org:device:MediaRenderer:1"}, {}, {}, "media"},
      {"media server", {"urn:schemas-upnp-org:device:MediaServer:1"}, {}, {}, "media"},
      {"a TV's own name", {"", "", "", {upnp("WohnzimmerTV")}}, {}, {}, "media"},
      {"printer model", {"", "HP LaserJet M404dn", "HP"}, {}, {}, "printer"},
      {"printer in the name", {"", "", "", {mdns("Buero-Printer.local")}}, {}, {}, "printer"},
      {"NAS model", {"", "DiskStation", "Synology"}, {}, {}, "nas"},
      {"NAS by name", {}, "nas.fritz.box", {}, "nas"},
      {"Raspberry Pi's default name",
       {"", "", "", {mdns("raspberrypi.local")}},
       {},
       {},
       "raspberry-pi"},
      {"iPhone", {"", "", "", {mdns("Annas-iPhone.local")}}, {}, {}, "phone"},
      {"Android", {}, "android-5f3a2b.lan", {}, "phone"},
      {"Galaxy", {"", "", "", {netbios("GALAXY-S21")}}, {}, {}, "phone"},
      {"MacBook", {"", "MacBookPro18,1"}, {}, {}, "computer"},
      {"Windows' own name", {"", "", "", {netbios("DESKTOP-4F2A9C1")}}, {}, {}, "computer"},
      {"ThinkPad", {}, "thinkpad-x1.lan", {}, "computer"},
      {"a PC", {"", "", "", {netbios("BUERO-PC")}}, {}, {}, "computer"},
      {"Sonos, a media renderer too",
       {"urn:schemas-upnp-org:device:MediaRenderer:1", "Play:1", "Sonos, Inc."},
       {},
       {},
       "speaker"},
      {"speaker in the name", {"", "", "", {upnp("Küchen Speaker")}}, {}, {}, "speaker"},
      {"camera", {"urn:schemas-upnp-org:device:DigitalSecurityCamera:1"}, {}, {}, "camera"},
      {"case ignored", {"", "LASERJET PRO"}, {}, {}, "printer"},
      // Services, when no word matched.
      {"IPP", {"", "", "", {}, {"_http._tcp", "_ipp._tcp"}}, {}, {}, "printer"},
      {"LPD", {"", "", "", {}, {"_printer._tcp"}}, {}, {}, "printer"},
      {"raw printing", {"", "", "", {}, {"_pdl-datastream._tcp"}}, {}, {}, "printer"},
      {"AirPlay", {"", "", "", {}, {"_airplay._tcp", "_raop._tcp"}}, {}, {}, "media"},
      {"Time Machine disk and SMB", {"", "", "", {}, {"_smb._tcp", "_adisk._tcp"}}, {}, {}, "nas"},
      {"SMB alone", {"", "", "", {}, {"_smb._tcp"}}, {}, {}, "computer"},
      {"a word beats a service",
       {"", "MacBookAir10,1", "", {}, {"_airplay._tcp"}},
       {},
       {},
       "computer"},
      // Ports last, and only these.
      {"IPP port", {}, {}, {22, 631}, "printer"},
      {"JetDirect", {}, {}, {9100}, "printer"},
      {"LPD port", {}, {}, {515}, "printer"},
      {"RTSP", {}, {}, {554}, "camera"},
      {"iPhone sync", {}, {}, {62078}, "phone"},
      {"NAS web beside file shares", {}, {}, {445, 5001}, "nas"},
      {"a service beats a port", {"", "", "", {}, {"_smb._tcp"}}, {}, {9100}, "computer"},
      // Nothing matches.
      {"nothing said", {}, {}, {}, ""},
      {"port 5000 without file shares", {}, {}, {5000}, ""},
      {"file shares alone", {}, {}, {445}, ""},
      {"common ports", {}, {}, {22, 80, 443}, ""},
      {"a word inside another", {"", "", "", {netbios("NASHVILLE")}}, "dynastie.lan", {}, ""},
      {"a domain is no kind", {}, "anna.router.lan", {}, ""},
      {"unknown service", {"", "", "", {}, {"_ssh._tcp"}}, {}, {}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(classify_device(identity(c.said), c.reverse_name, c.ports), c.kind) << c.what;
}

}  // namespace
}  // namespace selvaro
