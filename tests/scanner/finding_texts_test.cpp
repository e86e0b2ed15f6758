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
