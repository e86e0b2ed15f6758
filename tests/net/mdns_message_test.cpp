#include "net/mdns_message.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace selvaro {
namespace {

// A response written byte by byte, as a printer sends it: names compressed
// with pointers, classes with the cache-flush bit.
class Message {
 public:
  std::vector<std::uint8_t> bytes;
  void u16(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    bytes.push_back(static_cast<std::uint8_t>(v));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
  }
  void labels(std::initializer_list<std::string_view> parts) {
    for (const auto part : parts) {
      bytes.push_back(static_cast<std::uint8_t>(part.size()));
      bytes.insert(bytes.end(), part.begin(), part.end());
    }
  }
  void end_name() { bytes.push_back(0); }
  void pointer(std::size_t offset) { u16(static_cast<std::uint16_t>(0xC000 | offset)); }
  // Type, class, TTL; returns where the data length goes.
  std::size_t record_head(std::uint16_t type, std::uint16_t klass = 0x8001) {
    u16(type);
    u16(klass);
    u32(120);
    u16(0);
    return bytes.size() - 2;
  }
  void close(std::size_t length_at) {
    const std::size_t length = bytes.size() - length_at - 2;
    bytes[length_at] = static_cast<std::uint8_t>(length >> 8);
    bytes[length_at + 1] = static_cast<std::uint8_t>(length);
  }
};

Message printer_answer(std::uint16_t flags = 0x8400) {
  Message m;
  m.u16(0x1234);
  m.u16(flags);
  m.u16(0);
  m.u16(2);
  m.u16(0);
  m.u16(2);
  // 7.0.18.198.in-addr.arpa PTR drucker-buero.local
  m.labels({"7", "0", "18", "198", "in-addr", "arpa"});
  m.end_name();
  std::size_t at = m.record_head(12);
  const std::size_t host_name = m.bytes.size();
  m.labels({"drucker-buero"});
  const std::size_t local = m.bytes.size();
  m.labels({"local"});
  m.end_name();
  m.close(at);
  // Drucker Büro._device-info._tcp.local TXT model=… (compressed "local")
  m.labels({"Drucker B\xc3\xbcro", "_device-info", "_tcp"});
  m.pointer(local);
  at = m.record_head(16, 0x0001);
  m.labels({"model=LaserJet M404", "note=\x01x"});
  m.close(at);
  // drucker-buero.local A 198.18.0.7 (the whole name a pointer)
  m.pointer(host_name);
  at = m.record_head(1);
  m.bytes.insert(m.bytes.end(), {198, 18, 0, 7});
  m.close(at);
  // A type nobody here asks for: skipped.
  m.pointer(host_name);
  at = m.record_head(13);  // HINFO
  m.labels({"ARM", "LINUX"});
  m.close(at);
  return m;
}

TEST(MdnsMessage, ReverseNamesAndQuestions) {
  EXPECT_EQ(reverse_name(asio::ip::make_address("198.18.0.7")), "7.0.18.198.in-addr.arpa");
  EXPECT_EQ(reverse_name(asio::ip::make_address("fd00::1:2")),
            "2.0.0.0.1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.d.f.ip6.arpa");

  const auto question = mdns_question(0, "7.0.18.198.in-addr.arpa", MdnsType::Ptr, true);
  ASSERT_TRUE(question);
  const std::vector<std::uint8_t> header = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(question->begin(), question->begin() + 12), header);
  // The name, then type PTR and class IN with the bit asking for a direct answer.
  const std::vector<std::uint8_t> tail = {0, 0, 12, 0x80, 1};
  EXPECT_EQ(std::vector<std::uint8_t>(question->end() - 5, question->end()), tail);
  EXPECT_EQ(question->size(), 12u + 25u + 4u);

  const auto plain = mdns_question(0x4242, "drucker-buero.local.", MdnsType::Txt, false);
  ASSERT_TRUE(plain);
  EXPECT_EQ((*plain)[0], 0x42);
  EXPECT_EQ((*plain)[plain->size() - 2], 0);
}

TEST(MdnsMessage, SeveralQuestionsGoInOneMessageAndComeBackRepeated) {
  const std::vector<MdnsQuestion> asked = {{"drucker-buero._device-info._tcp.local", MdnsType::Txt},
                                           {"_ipp._tcp.local", MdnsType::Ptr}};
  const auto query = mdns_query(0x0102, asked, true);
  ASSERT_TRUE(query);
  const std::vector<std::uint8_t> header = {1, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(query->begin(), query->begin() + 12), header);
  EXPECT_FALSE(mdns_query(1, {}, true));
  const std::vector<MdnsQuestion> bad = {{"ok.local", MdnsType::Ptr},
                                         {std::string(300, 'a'), MdnsType::Ptr}};
  EXPECT_FALSE(mdns_query(1, bad, true));

  // A responder's answer repeats the questions (as a one-shot query's does).
  std::vector<std::uint8_t> reply = *query;
  reply[2] = 0x84;  // a response, authoritative
  reply[7] = 1;     // one answer: _ipp._tcp.local PTR x._ipp._tcp.local
  const std::vector<std::uint8_t> record = {0xC0, 0x37, 0, 12, 0, 1,   0,    0,
                                            0,    120,  0, 4,  1, 'x', 0xC0, 0x37};
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(query->data()) + 0x37 + 1, 4), "_ipp");
  reply.insert(reply.end(), record.begin(), record.end());
  const auto answer = parse_mdns_answer(reply);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->questions,
            (std::vector<std::string>{"drucker-buero._device-info._tcp.local", "_ipp._tcp.local"}));
  ASSERT_EQ(answer->records.size(), 1u);
  EXPECT_EQ(answer->records[0].owner, "_ipp._tcp.local");
  EXPECT_EQ(answer->records[0].value, "x._ipp._tcp.local");
}

TEST(MdnsMessage, AnAnswerGivesItsRecordsWithCompressedNames) {
  const auto answer = parse_mdns_answer(printer_answer().bytes);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->id, 0x1234);
  ASSERT_EQ(answer->records.size(), 3u);
  EXPECT_EQ(answer->records[0].owner, "7.0.18.198.in-addr.arpa");
  EXPECT_EQ(answer->records[0].type, MdnsType::Ptr);
  EXPECT_EQ(answer->records[0].value, "drucker-buero.local");
  EXPECT_EQ(answer->records[1].owner, "Drucker B\xc3\xbcro._device-info._tcp.local");
  EXPECT_EQ(answer->records[1].texts, (std::vector<std::string>{"model=LaserJet M404", "note=?x"}));
  EXPECT_EQ(txt_value(answer->records[1].texts, "MODEL"), "LaserJet M404");
  EXPECT_FALSE(txt_value(answer->records[1].texts, "mode"));
  EXPECT_EQ(answer->records[2].type, MdnsType::A);
  EXPECT_EQ(answer->records[2].owner, "drucker-buero.local");
  EXPECT_EQ(answer->records[2].value, "198.18.0.7");
}

TEST(MdnsMessage, QueriesErrorsAndBentMessagesGiveNothingToShow) {
  EXPECT_FALSE(parse_mdns_answer(printer_answer(0x0000).bytes)) << "a question";
  EXPECT_FALSE(parse_mdns_answer(printer_answer(0x8403).bytes)) << "an error code";

  const auto whole = printer_answer().bytes;
  for (std::size_t size = 0; size < whole.size(); ++size) {
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(size));
    EXPECT_FALSE(parse_mdns_answer(cut)) << size;
  }
  // A name that points at itself.
  Message loop;
  for (const std::uint16_t v : {0x0001, 0x8400, 0, 1, 0, 0}) loop.u16(v);
  loop.pointer(12);
  loop.record_head(12);
  EXPECT_FALSE(parse_mdns_answer(loop.bytes));
}

}  // namespace
}  // namespace selvaro
