#include "scanner/result_order.hpp"

#include <gtest/gtest.h>

#include "net/mac_vendors.hpp"

namespace selvaro {
namespace {

ScanResult row(std::string ip, std::uint16_t port, FindingKind kind, Millis latency,
               std::string host = "h") {
  return ScanResult{std::move(ip), std::nullopt, std::move(host), NameLookup::On,
                    port,          kind,         latency};
}

std::vector<std::uint32_t> order_of(ResultOrder& order, const std::vector<ScanResult>& rows,
                                    std::uint64_t generation = 1,
                                    const MacVendors* makers = nullptr) {
  const auto view = order.view(rows, generation, makers);
  return {view.begin(), view.end()};
}

TEST(ResultOrder, HeaderClicksCycleAscendingDescendingArrival) {
  SortOrder o;
  o = next_sort_order(o, SortColumn::Port);
  EXPECT_EQ(o, (SortOrder{SortColumn::Port, false}));
  o = next_sort_order(o, SortColumn::Port);
  EXPECT_EQ(o, (SortOrder{SortColumn::Port, true}));
  o = next_sort_order(o, SortColumn::Port);
  EXPECT_EQ(o, SortOrder{});
  o = next_sort_order(next_sort_order(o, SortColumn::Port), SortColumn::Ip);
  EXPECT_EQ(o, (SortOrder{SortColumn::Ip, false})) << "another column starts ascending";
}

TEST(ResultOrder, AddressesNumericallyIpv4BeforeIpv6) {
  const std::vector<std::string> sorted = {"127.0.0.1",  "127.0.0.2",    "127.0.0.10",
                                           "198.18.0.1", "::1",          "fd00::2",
                                           "fd00::10",   "fe80::1%eth0", "kein-ip"};
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i)
    EXPECT_LT(address_key(sorted[i]), address_key(sorted[i + 1]))
        << sorted[i] << " < " << sorted[i + 1];
}

TEST(ResultOrder, EachColumnAscendingAndDescendingTiesInArrivalOrder) {
  const std::vector<ScanResult> rows = {
      row("127.0.0.10", 443, FindingKind::OpenPort, 5, "b"),  // 0
      row("::1", 0, FindingKind::Echo, 1, "a"),               // 1
      row("127.0.0.2", 22, FindingKind::OpenPort, 5, "c"),    // 2
      row("127.0.0.10", 80, FindingKind::Echo, 0, "a"),       // 3
  };
  struct Case {
    SortColumn column;
    std::vector<std::uint32_t> ascending;
    std::vector<std::uint32_t> descending;
  };
  const Case cases[] = {
      {SortColumn::Ip, {2, 0, 3, 1}, {1, 0, 3, 2}},
      {SortColumn::Port, {1, 2, 3, 0}, {0, 3, 2, 1}},
      {SortColumn::Status, {1, 3, 0, 2}, {0, 2, 1, 3}},
      {SortColumn::Latency, {3, 1, 0, 2}, {0, 2, 1, 3}},
      {SortColumn::Hostname, {1, 3, 0, 2}, {2, 0, 1, 3}},
      {SortColumn::Device, {0, 1, 2, 3}, {0, 1, 2, 3}},  // nothing known: arrival order
      {SortColumn::Service, {0, 1, 2, 3}, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    ResultOrder order;
    order.set_order({c.column, false});
    EXPECT_EQ(order_of(order, rows), c.ascending) << static_cast<int>(c.column);
    order.set_order({c.column, true});
    EXPECT_EQ(order_of(order, rows), c.descending) << static_cast<int>(c.column);
    order.set_order({});
    EXPECT_TRUE(order_of(order, rows).empty()) << "arrival order: the rows as they are";
  }
}

TEST(ResultOrder, SortsOncePerChangeAndMergesAppendedRows) {
  std::vector<ScanResult> rows = {row("127.0.0.3", 22, FindingKind::OpenPort, 1),
                                  row("127.0.0.1", 22, FindingKind::OpenPort, 1)};
  ResultOrder order;
  order.set_order({SortColumn::Ip, false});
  for (int frame = 0; frame < 5; ++frame)
    EXPECT_EQ(order_of(order, rows), (std::vector<std::uint32_t>{1, 0}));
  EXPECT_EQ(order.full_sorts(), 1u) << "an unchanged list is not sorted again";
  EXPECT_EQ(order.merges(), 0u);

  rows.push_back(row("127.0.0.2", 22, FindingKind::OpenPort, 1));
  rows.push_back(row("::1", 22, FindingKind::OpenPort, 1));
  rows.push_back(row("1.0.0.1", 22, FindingKind::OpenPort, 1));
  EXPECT_EQ(order_of(order, rows), (std::vector<std::uint32_t>{4, 1, 2, 0, 3}));
  EXPECT_EQ(order_of(order, rows), (std::vector<std::uint32_t>{4, 1, 2, 0, 3}));
  EXPECT_EQ(order.full_sorts(), 1u) << "appended findings are merged in";
  EXPECT_EQ(order.merges(), 1u);

  // A new run replaces the list: sorted anew, even with as many rows.
  rows = {row("127.0.0.9", 22, FindingKind::OpenPort, 1),
          row("127.0.0.8", 22, FindingKind::OpenPort, 1),
          row("127.0.0.7", 22, FindingKind::OpenPort, 1),
          row("127.0.0.6", 22, FindingKind::OpenPort, 1),
          row("127.0.0.5", 22, FindingKind::OpenPort, 1)};
  EXPECT_EQ(order_of(order, rows, 2), (std::vector<std::uint32_t>{4, 3, 2, 1, 0}));
  EXPECT_EQ(order.full_sorts(), 2u);

  order.set_order({SortColumn::Ip, true});
  EXPECT_EQ(order_of(order, rows, 2), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(order.full_sorts(), 3u) << "a new order sorts once";
  rows.clear();
  EXPECT_TRUE(order_of(order, rows, 2).empty()) << "a shorter list is sorted anew";
}

// A device row: its kind, own maker and model, and the address whose maker
// the registry knows.
ScanResult device(std::string kind, std::string maker, std::string model,
                  std::optional<std::string> mac = std::nullopt) {
  ScanResult r = row("198.18.0.1", 80, FindingKind::OpenPort, 1);
  r.mac = std::move(mac);
  r.device.kind = std::move(kind);
  r.device.maker = std::move(maker);
  r.device.model = std::move(model);
  return r;
}

// "Gerät" by the cell's text, rows it knows nothing of last; the makers of
// the hardware addresses count once the registry is there, and its arrival
// sorts the column anew.
TEST(ResultOrder, ByDeviceTextUnknownLast) {
  MacVendors vendors;
  vendors.add_csv(
      "Registry,Assignment,Organization Name,Organization Address\n"
      "MA-L,001B21,Intel Corporate,Street\n");
  vendors.finish();
  const std::vector<ScanResult> rows = {
      device("", "", ""),                            // 0: nothing known
      device("printer", "HP", "LaserJet"),           // 1
      device("", "", "", "00:1b:21:00:00:01"),       // 2: the registry's maker alone
      device("printer", "Brother", ""),              // 3
      device("", "Sonos, Inc.", "Play:1"),           // 4
      device("media", "", "", "00:1b:21:00:00:02"),  // 5
  };
  struct Case {
    const MacVendors* makers;
    std::vector<std::uint32_t> ascending;
    std::vector<std::uint32_t> descending;
  };
  const Case cases[] = {
      {nullptr, {4, 5, 3, 1, 0, 2}, {1, 3, 5, 4, 0, 2}},
      {&vendors, {2, 4, 5, 3, 1, 0}, {1, 3, 5, 4, 2, 0}},
  };
  for (const Case& c : cases) {
    ResultOrder order;
    order.set_order({SortColumn::Device, false});
    EXPECT_EQ(order_of(order, rows, 1, c.makers), c.ascending);
    order.set_order({SortColumn::Device, true});
    EXPECT_EQ(order_of(order, rows, 1, c.makers), c.descending);
  }
  ResultOrder order;
  order.set_order({SortColumn::Device, false});
  EXPECT_EQ(order_of(order, rows, 1, nullptr), cases[0].ascending);
  EXPECT_EQ(order_of(order, rows, 1, &vendors), cases[1].ascending);
  EXPECT_EQ(order_of(order, rows, 1, &vendors), cases[1].ascending);
  EXPECT_EQ(order.full_sorts(), 2u) << "sorted anew once, when the makers came";
}

// Names and services arrive while the run goes on, in place and in the same
// list: a row keeps its place by the text it had when it was indexed,
// appended rows are merged against those same keys, and the next click sorts
// by the texts now.
TEST(ResultOrder, RowsKeepTheirPlaceWhenTheirNamesArrive) {
  for (const SortColumn column : {SortColumn::Hostname, SortColumn::Device, SortColumn::Service}) {
    const auto named = [&](std::string name) {
      ScanResult r = row("198.18.0.1", 22, FindingKind::OpenPort, 1, "");
      r.hostname = std::nullopt;
      r.service = ServiceInfo{};
      r.service->greeting = name;
      r.device.names = {{NameSource::Mdns, name, {}}};
      r.device.model = std::move(name);
      return r;
    };
    std::vector<ScanResult> rows = {named("b"), named("d"), named("f")};
    ResultOrder order;
    order.set_order({column, false});
    EXPECT_EQ(order_of(order, rows), (std::vector<std::uint32_t>{0, 1, 2}));

    rows[0] = named("z");  // as the run updates a row of the list under its lock
    EXPECT_EQ(order_of(order, rows), (std::vector<std::uint32_t>{0, 1, 2}))
        << static_cast<int>(column) << ": no row jumps";
    rows.push_back(named("a"));
    rows.push_back(named("e"));
    rows.push_back(named("c"));
    EXPECT_EQ(order_of(order, rows), (std::vector<std::uint32_t>{3, 0, 5, 1, 4, 2}))
        << static_cast<int>(column) << ": merged by the keys the index holds";
    EXPECT_EQ(order.full_sorts(), 1u);

    order.set_order({column, true});
    EXPECT_EQ(order_of(order, rows), (std::vector<std::uint32_t>{0, 2, 4, 1, 5, 3}))
        << "a new order sorts by the names as they are now";
    EXPECT_EQ(order.full_sorts(), 2u);
  }
}

}  // namespace
}  // namespace selvaro
