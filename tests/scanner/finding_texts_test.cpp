#include "scanner/finding_texts.hpp"

#include <gtest/gtest.h>

#include "scanner/result_cells.hpp"
#include "scanner/scan_inventory.hpp"

namespace selvaro {
namespace {

// Every kind a step can report, with the texts the table and exports show.
TEST(FindingTexts, EachKindHasItsStatusAndPortCell) {
  struct Case {
    FindingKind kind;
    const char* status;
    const char* port_cell;  // at port 0
  };
  const Case cases[] = {
      {FindingKind::OpenPort, "OFFEN", "ICMP"},
      {FindingKind::Echo, "ICMP PONG", "ICMP"},
      {FindingKind::ArpOnly, "ARP ANTWORT", "ARP"},
      {FindingKind::NdpOnly, "NDP ANTWORT", "NDP"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(finding_text(c.kind), c.status);
    EXPECT_EQ(port_cell_text(0, c.kind), c.port_cell) << c.status;
    EXPECT_EQ(port_cell_text(22, c.kind), "22") << c.status;
  }
}

TEST(FindingTexts, HostNameAndHardwareAddressWithTheirPlaceholders) {
  EXPECT_EQ(host_name_text(std::nullopt, NameLookup::Off), "Deaktiviert");
  EXPECT_EQ(host_name_text(std::nullopt, NameLookup::On), "N/A");
  EXPECT_EQ(host_name_text(std::string("nas.lan"), NameLookup::On), "nas.lan");
  EXPECT_EQ(mac_text(std::nullopt), "N/A (L3/Remote)");
  EXPECT_EQ(mac_text(std::string("02:00:00:00:00:01")), "02:00:00:00:00:01");
  EXPECT_EQ(watch_list_mac_text(std::nullopt), "N/A");

  // Read back from the texts a file keeps, each the same again.
  for (const char* text : {"Deaktiviert", "N/A", "nas.lan", ""}) {
    const HostName name = host_name_from_text(text);
    EXPECT_EQ(host_name_text(name.name, name.lookup), text);
  }
  EXPECT_EQ(mac_from_text("N/A (L3/Remote)"), std::nullopt);
  EXPECT_EQ(mac_from_text("02:00:00:00:00:01"), "02:00:00:00:00:01");
}

ScanResult named(std::optional<std::string> reverse, std::vector<DeviceName> names,
                 NameLookup lookup = NameLookup::On) {
  ScanResult r{
      "198.18.0.5", std::nullopt, std::move(reverse), lookup, 80, FindingKind::OpenPort, 1};
  r.device.names = std::move(names);
  return r;
}

// The reverse name first, then mDNS, NetBIOS and UPnP, whatever order the
// names came in; every name in the tooltip.
TEST(FindingTexts, TheBestNameWithItsSourceAndEveryNameForTheTooltip) {
  const DeviceName mdns{NameSource::Mdns, "drucker-buero.local", {}};
  const DeviceName netbios{NameSource::Netbios, "BUERO-PC", "HEIM"};
  const DeviceName netbios_alone{NameSource::Netbios, "BUERO-PC", {}};
  const DeviceName upnp{NameSource::Upnp, "Wohnzimmer TV", {}};
  using Lines = std::vector<std::string>;
  struct Case {
    ScanResult finding;
    const char* shown;
    const char* source;
    Lines lines;
  };
  const Case cases[] = {
      {named("host.lan", {mdns, netbios, upnp}),
       "host.lan",
       "dns",
       {"Reverse DNS: host.lan", "mDNS: drucker-buero.local",
        "NetBIOS: BUERO-PC (Arbeitsgruppe HEIM)", "UPnP: Wohnzimmer TV"}},
      {named(std::nullopt, {upnp, netbios, mdns}),
       "drucker-buero.local",
       "mdns",
       {"mDNS: drucker-buero.local", "NetBIOS: BUERO-PC (Arbeitsgruppe HEIM)",
        "UPnP: Wohnzimmer TV"}},
      {named(std::nullopt, {netbios_alone, upnp}, NameLookup::Off),
       "BUERO-PC",
       "netbios",
       {"NetBIOS: BUERO-PC", "UPnP: Wohnzimmer TV"}},
      {named(std::nullopt, {upnp}), "Wohnzimmer TV", "upnp", {"UPnP: Wohnzimmer TV"}},
      {named("", {upnp}), "Wohnzimmer TV", "upnp", {"UPnP: Wohnzimmer TV"}},
      {named("", {}), "", "", {}},
      {named(std::nullopt, {{NameSource::Mdns, "", {}}}), "N/A", "", {}},
      {named(std::nullopt, {}, NameLookup::Off), "Deaktiviert", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host_name_text(c.finding), c.shown);
    EXPECT_EQ(name_source_text(c.finding), c.source) << c.shown;
    EXPECT_EQ(name_lines(c.finding), c.lines) << c.shown;
  }
  for (const NameSource source :
       {NameSource::ReverseDns, NameSource::Mdns, NameSource::Netbios, NameSource::Upnp})
    EXPECT_EQ(name_source_from_text(name_source_text(source)), source);
  EXPECT_EQ(name_source_from_text("dns "), std::nullopt);
}

// The kind's icon, then maker and model; what is missing is left out with
// its separator, and the device's own maker goes before the address's.
TEST(FindingTexts, DeviceTextLeavesOutWhatIsMissing) {
  struct Case {
    const char* kind;
    const char* maker;
    const char* model;
    const char* mac_maker;
    const char* text;
  };
  const Case cases[] = {
      {"printer", "HP", "LaserJet M404", "", "🖨️ HP · LaserJet M404"},
      {"printer", "", "LaserJet M404", "HP Inc.", "🖨️ HP Inc. · LaserJet M404"},
      {"printer", "HP", "LaserJet M404", "Hewlett Packard", "🖨️ HP · LaserJet M404"},
      {"printer", "", "", "", "🖨️"},
      {"nas", "Synology", "", "", "🗄️ Synology"},
      {"router", "", "FRITZ!Box 7590", "", "📡 FRITZ!Box 7590"},
      {"", "Sonos, Inc.", "Play:1", "", "Sonos, Inc. · Play:1"},
      {"", "", "", "Raspberry Pi Trading Ltd", "Raspberry Pi Trading Ltd"},
      {"", "", "Pixel 7", "", "Pixel 7"},
      {"toaster", "", "", "", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    ScanResult r{"198.18.0.5", std::nullopt, std::nullopt, NameLookup::On, 0, FindingKind::Echo, 0};
    r.device.kind = c.kind;
    r.device.maker = c.maker;
    r.device.model = c.model;
    EXPECT_EQ(device_text(r, c.mac_maker), c.text) << c.kind << "/" << c.maker << "/" << c.model;
  }
}

// An inventory written before the findings became data loads with its
// placeholders understood and is written back byte for byte.
TEST(FindingTexts, InventoryFileKeepsItsTexts) {
  const std::string file =
      R"x({"complete":true,"echo_tried":true,"hosts":[)x"
      R"x({"echo":true,"ip":"198.18.0.1","mac":"N/A (L3/Remote)","name":"Deaktiviert","ports":[]},)x"
      R"x({"echo":false,"ip":"198.18.0.2","mac":"02:00:00:00:00:02","name":"N/A","ports":[22]},)x"
      R"x({"echo":false,"ip":"198.18.0.3","mac":"02:00:00:00:00:03","name":"nas.lan","ports":[80]}],)x"
      R"x("ports_tried":[[22,22],[80,80]],"target":"198.18.0.0/24","time":7,"version":1})x"
      "\n";
  const auto inventory = parse_inventory(file);
  ASSERT_TRUE(inventory);
  ASSERT_EQ(inventory->hosts.size(), 3u);
  EXPECT_EQ(inventory->hosts[0].mac, std::nullopt);
  EXPECT_EQ(inventory->hosts[0].hostname, std::nullopt);
  EXPECT_EQ(inventory->hosts[0].name_lookup, NameLookup::Off);
  EXPECT_EQ(inventory->hosts[1].hostname, std::nullopt);
  EXPECT_EQ(inventory->hosts[1].name_lookup, NameLookup::On);
  EXPECT_EQ(inventory->hosts[2].hostname, "nas.lan");
  EXPECT_EQ(inventory_json(*inventory), file);
}

}  // namespace
}  // namespace selvaro
