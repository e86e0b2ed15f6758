#include "net/mac_vendors.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace selvaro {
namespace {

// One file of each registry, as ieee-data ships them (a MA-M and a MA-S
// block carved out of the same MA-L), plus rows that must be skipped.
constexpr const char* kMaL =
    "Registry,Assignment,Organization Name,Organization Address\r\n"
    "MA-L,001B21,Intel Corporate,Lot 8 Jalan Hi-Tech 2/3  Kulim Kedah MY 09000 \r\n"
    "MA-L,70B3D5,IEEE Registration Authority,445 Hoes Lane Piscataway NJ US 08554 \r\n"
    "MA-L,F4BD9E,\"Cisco Systems, Inc\",80 West Tasman Drive San Jose CA US 94568 \r\n"
    "MA-L,A0B1C2,\"Der \"\"Name\"\" GmbH\",\"Weg 1,\nzweite Zeile\"\r\n"
    "MA-L,00G000,Not Hex,Somewhere\r\n"
    "MA-L,0012,Too Short,Somewhere\r\n"
    "MA-L,001C42,,No name\r\n"
    "broken line without fields\r\n"
    "MA-L,001B21,Second Row Loses,Somewhere\r\n";
constexpr const char* kMaM =
    "Registry,Assignment,Organization Name,Organization Address\n"
    "MA-M,70B3D51,Block Of 28,Street\n";
constexpr const char* kMaS =
    "Registry,Assignment,Organization Name,Organization Address\n"
    "MA-S,70B3D51F2,Block Of 36,Street\n";

MacVendors sample() {
  MacVendors vendors;
  EXPECT_EQ(vendors.add_csv(kMaL), 5u);  // the malformed rows are not taken
  EXPECT_EQ(vendors.add_csv(kMaM), 1u);
  EXPECT_EQ(vendors.add_csv(kMaS), 1u);
  vendors.finish();
  return vendors;
}

TEST(MacVendors, LongestRegisteredPrefixNamesTheMaker) {
  const MacVendors vendors = sample();
  EXPECT_EQ(vendors.size(), 6u);  // the repeated prefix counts once
  struct Case {
    const char* mac;
    const char* maker;
  };
  const Case cases[] = {
      {"00:1b:21:12:34:56", "Intel Corporate"},  // 24 bits; the first row of a prefix wins
      {"00:1B:21:FF:FF:FF", "Intel Corporate"},
      {"f4:bd:9e:00:00:01", "Cisco Systems, Inc"},  // a quoted comma
      {"a0:b1:c2:00:00:01", "Der \"Name\" GmbH"},   // doubled quotes, address over two lines
      {"70:b3:d5:1f:20:00", "Block Of 36"},         // 36 bits beat 28 and 24
      {"70:b3:d5:1f:30:00", "Block Of 28"},         // 28 bits beat 24
      {"70:b3:d5:2f:20:00", "IEEE Registration Authority"},
      {"00:1c:42:00:00:01", ""},  // its row had no name
      {"00:00:00:00:00:01", ""},  // never assigned here
      {"00:12:00:00:00:00", ""},  // "0012" was too short to be a prefix
  };
  for (const auto& c : cases) {
    const auto mac = parse_mac(c.mac);
    ASSERT_TRUE(mac) << c.mac;
    EXPECT_EQ(vendors.maker(*mac), c.maker) << c.mac;
  }
}

TEST(MacVendors, MakerTextNamesLocallyAdministeredAddressesAndNothingElseUnknown) {
  const MacVendors vendors = sample();
  struct Case {
    const char* mac;
    const MacVendors* vendors;
    const char* text;
  };
  const Case cases[] = {
      {"00:1b:21:12:34:56", &vendors, "Intel Corporate"},
      {"00:1b:21:12:34:56", nullptr, ""},  // still loading
      {"02:53:56:02:00:07", &vendors, "lokal verwaltet (zufällige Adresse)"},
      {"da:a1:19:00:00:01", nullptr, "lokal verwaltet (zufällige Adresse)"},
      {"03:00:00:00:00:01", &vendors, "lokal verwaltet (zufällige Adresse)"},
      {"N/A (L3/Remote)", &vendors, ""},
      {"00:00:00:00:00:00", &vendors, ""},  // loopback's
      {"00:1b:21:12:34", &vendors, ""},
      {"00-1b-21-12-34-56", &vendors, "Intel Corporate"},  // as other tools write it
      {"00.1b.21.12.34.56", &vendors, ""},
      {"", &vendors, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(maker_text(c.vendors, c.mac), c.text) << c.mac;
}

TEST(MacVendors, LoadsFromTheFirstFolderHoldingTheRegistry) {
  testing::TempDir dir;
  dir.write("fresh/oui.csv", kMaL);
  dir.write("fresh/mam.csv", kMaM);
  dir.write("fresh/oui36.csv", kMaS);
  dir.write("shipped/oui.csv", "Registry,Assignment,Organization Name\nMA-L,001B21,Old Name\n");
  const auto intel = *parse_mac("00:1b:21:00:00:01");
  const auto block36 = *parse_mac("70:b3:d5:1f:20:00");

  const auto fresh = MacVendors::load({dir / "missing", dir / "fresh", dir / "shipped"});
  EXPECT_EQ(fresh.maker(intel), "Intel Corporate");
  EXPECT_EQ(fresh.maker(block36), "Block Of 36");
  const auto shipped = MacVendors::load({dir / "missing", dir / "shipped"});
  EXPECT_EQ(shipped.maker(intel), "Old Name");
  EXPECT_EQ(MacVendors::load({dir / "missing"}).size(), 0u);
}

TEST(MacVendors, SourceLoadsOnceOnFirstDemand) {
  testing::TempDir dir;
  dir.write("oui.csv", kMaL);
  const auto source = std::make_shared<MacVendorSource>(std::vector{dir.path()});
  EXPECT_EQ(source->ready(), nullptr);
  const auto first = source->get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size(), 4u);
  EXPECT_EQ(source->ready(), first);
  dir.write("oui.csv", "");  // read once: a change afterwards is not seen
  EXPECT_EQ(source->get(), first);
}

}  // namespace
}  // namespace selvaro
