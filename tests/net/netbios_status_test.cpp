#include "net/netbios_status.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace selvaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

struct Entry {
  std::string name;
  std::uint8_t suffix;
  bool group;
};

// A node-status answer as Windows and Samba send it: the question's name in
// full (or as a pointer), one resource record, the name table, then the
// statistics that begin with the unit id.
Bytes answer(std::uint16_t id, const std::vector<Entry>& entries, bool name_as_pointer = false,
             Bytes unit = {0, 0, 0, 0, 0, 0}, std::uint16_t flags = 0x8400) {
  Bytes out;
  put16(out, id);
  put16(out, flags);
  put16(out, 0);
  put16(out, 1);
  put16(out, 0);
  put16(out, 0);
  if (name_as_pointer) {
    out.push_back(0xC0);
    out.push_back(0x0C);
  } else {
    const auto request = netbios_status_request(id);
    out.insert(out.end(), request.begin() + 12, request.begin() + 46);
  }
  put16(out, 0x21);
  put16(out, 1);
  put16(out, 0);
  put16(out, 0);
  Bytes data;
  data.push_back(static_cast<std::uint8_t>(entries.size()));
  for (const Entry& e : entries) {
    std::string padded = e.name;
    padded.resize(15, ' ');
    data.insert(data.end(), padded.begin(), padded.end());
    data.push_back(e.suffix);
    put16(data, e.group ? 0x8400 : 0x0400);
  }
  data.insert(data.end(), unit.begin(), unit.end());
  data.resize(data.size() + 40, 0);  // the rest of the statistics
  put16(out, static_cast<std::uint16_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST(NetbiosStatus, TheRequestAsksForEveryNameOfTheHost) {
  const auto request = netbios_status_request(0xBEEF);
  const Bytes expected_start = {0xBE, 0xEF, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 32, 'C', 'K'};
  EXPECT_TRUE(std::equal(expected_start.begin(), expected_start.end(), request.begin()));
  EXPECT_EQ(std::string(request.begin() + 15, request.begin() + 45), std::string(30, 'A'));
  EXPECT_EQ(Bytes(request.begin() + 45, request.end()), (Bytes{0, 0, 0x21, 0, 1}));
}

TEST(NetbiosStatus, AnswersGiveNameWorkgroupAndUnitId) {
  const std::vector<Entry> windows = {{"BUERO-PC", 0x00, false},
                                      {"HEIM", 0x00, true},
                                      {"BUERO-PC", 0x20, false},
                                      {"HEIM", 0x1E, true}};
  struct Case {
    const char* what;
    Bytes message;
    std::optional<std::string> name;
    std::string workgroup;
    bool unit;
  };
  const Case cases[] = {
      {"full name", answer(7, windows, false, {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}), "BUERO-PC",
       "HEIM", true},
      {"name as a pointer, unit id zeros", answer(7, windows, true), "BUERO-PC", "HEIM", false},
      {"only a server name, no group", answer(7, {{"NAS", 0x00, false}}), "NAS", "", false},
      {"unprintable bytes",
       answer(7, {{"A\x01\x7f"
                   "B",
                   0x00, false}}),
       "A??B", "", false},
      {"only groups", answer(7, {{"HEIM", 0x00, true}}), std::nullopt, "", false},
      {"no names", answer(7, {}), std::nullopt, "", false},
      {"another id", answer(8, windows), std::nullopt, "", false},
      {"an error code", answer(7, windows, false, {0, 0, 0, 0, 0, 0}, 0x8403), std::nullopt, "",
       false},
      {"a query, not an answer", answer(7, windows, false, {0, 0, 0, 0, 0, 0}, 0x0000),
       std::nullopt, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto status = parse_netbios_status(c.message, 7);
    ASSERT_EQ(status.has_value(), c.name.has_value());
    if (!status) continue;
    EXPECT_EQ(status->name, *c.name);
    EXPECT_EQ(status->workgroup, c.workgroup);
    EXPECT_EQ(status->unit_id.has_value(), c.unit);
  }
}

TEST(NetbiosStatus, EveryShortenedOrBentAnswerIsRefusedWithoutReadingBeyondIt) {
  const Bytes whole = answer(7, {{"BUERO-PC", 0x00, false}, {"HEIM", 0x00, true}});
  ASSERT_TRUE(parse_netbios_status(whole, 7));
  // Cut before the name table ends: refused (the unit id after it is optional).
  const std::size_t table_end = whole.size() - 46;
  for (std::size_t size = 0; size < table_end; ++size) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(size));
    EXPECT_FALSE(parse_netbios_status(cut, 7)) << size;
  }
  // A name count larger than the data it claims.
  Bytes too_many = whole;
  too_many[12 + 34 + 10] = 200;
  EXPECT_FALSE(parse_netbios_status(too_many, 7));
  // A data length beyond the message.
  Bytes too_long = whole;
  too_long[12 + 34 + 8] = 0xFF;
  EXPECT_FALSE(parse_netbios_status(too_long, 7));
  // A label with the reserved top bits.
  Bytes bad_label = whole;
  bad_label[12] = 0x60;
  EXPECT_FALSE(parse_netbios_status(bad_label, 7));
}

}  // namespace
}  // namespace selvaro
