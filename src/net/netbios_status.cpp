#include "net/netbios_status.hpp"

#include <algorithm>
#include <cstddef>

namespace selvaro {
namespace {

constexpr std::uint16_t kTypeNodeStatus = 0x0021;
constexpr std::uint16_t kClassInternet = 0x0001;
constexpr std::size_t kNameEntrySize = 18;  // 15 characters, a suffix, 2 flag bytes
constexpr std::size_t kMaxEncodedName = 255;
constexpr std::uint8_t kWorkstationSuffix = 0x00;
constexpr std::uint16_t kGroupFlag = 0x8000;

// A bounded reader over the message: every read checks the end first.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool has(std::size_t n) const { return bytes_.size() - pos_ >= n; }
  std::size_t pos() const { return pos_; }
  std::optional<std::uint8_t> u8() {
    if (!has(1)) return std::nullopt;
    return bytes_[pos_++];
  }
  std::optional<std::uint16_t> u16() {
    if (!has(2)) return std::nullopt;
    const auto value = static_cast<std::uint16_t>(bytes_[pos_] << 8 | bytes_[pos_ + 1]);
    pos_ += 2;
    return value;
  }
  bool skip(std::size_t n) {
    if (!has(n)) return false;
    pos_ += n;
    return true;
  }
  std::span<const std::uint8_t> take(std::size_t n) {
    const auto part = bytes_.subspan(pos_, n);
    pos_ += n;
    return part;
  }
  // Steps over an encoded name: labels up to the root, or a pointer that
  // ends it. Pointers are not followed; nothing here needs the name.
  bool skip_name() {
    const std::size_t start = pos_;
    while (pos_ - start <= kMaxEncodedName) {
      const auto length = u8();
      if (!length) return false;
      if (*length == 0) return true;
      if ((*length & 0xC0) == 0xC0) return skip(1);
      if ((*length & 0xC0) != 0) return false;
      if (!skip(*length)) return false;
    }
    return false;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

std::string name_text(std::span<const std::uint8_t> raw) {
  std::string text;
  for (const std::uint8_t byte : raw) {
    text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '?')) text.pop_back();
  return text;
}

}  // namespace

std::array<std::uint8_t, kNetbiosStatusRequestSize> netbios_status_request(std::uint16_t id) {
  std::array<std::uint8_t, kNetbiosStatusRequestSize> message{};
  message[0] = static_cast<std::uint8_t>(id >> 8);
  message[1] = static_cast<std::uint8_t>(id);
  message[5] = 1;  // one question
  // The name "*" padded with zero bytes to 16, each byte as two letters
  // 'A' + nibble: "CK" then "AA" fifteen times.
  message[12] = 32;
  for (std::size_t i = 0; i < 32; ++i) message[13 + i] = 'A';
  message[13] = 'A' + ('*' >> 4);
  message[14] = 'A' + ('*' & 0x0F);
  message[46] = static_cast<std::uint8_t>(kTypeNodeStatus >> 8);
  message[47] = static_cast<std::uint8_t>(kTypeNodeStatus);
  message[48] = static_cast<std::uint8_t>(kClassInternet >> 8);
  message[49] = static_cast<std::uint8_t>(kClassInternet);
  return message;
}

std::optional<NetbiosStatus> parse_netbios_status(std::span<const std::uint8_t> message,
                                                  std::uint16_t id) {
  Reader in(message);
  const auto got_id = in.u16();
  const auto flags = in.u16();
  const auto questions = in.u16();
  const auto answers = in.u16();
  if (!got_id || !flags || !questions || !answers || !in.skip(4)) return std::nullopt;
  // A response (the top bit), to a query (opcode 0), without an error code.
  if (*got_id != id || (*flags & 0x8000) == 0 || (*flags & 0x7800) != 0 || (*flags & 0x000F) != 0 ||
      *answers == 0) {
    return std::nullopt;
  }
  for (std::uint16_t q = 0; q < *questions; ++q) {
    if (!in.skip_name() || !in.skip(4)) return std::nullopt;
  }
  if (!in.skip_name()) return std::nullopt;
  const auto type = in.u16();
  const auto klass = in.u16();
  if (!type || !klass || !in.skip(4)) return std::nullopt;  // the TTL means nothing here
  const auto data_length = in.u16();
  if (*type != kTypeNodeStatus || *klass != kClassInternet || !data_length ||
      !in.has(*data_length)) {
    return std::nullopt;
  }
  Reader data(in.take(*data_length));
  const auto count = data.u8();
  if (!count || !data.has(std::size_t{*count} * kNameEntrySize)) return std::nullopt;

  NetbiosStatus status;
  for (std::uint8_t i = 0; i < *count; ++i) {
    const auto raw = data.take(15);
    const std::uint8_t suffix = *data.u8();
    const std::uint16_t name_flags = *data.u16();
    if (suffix != kWorkstationSuffix) continue;
    std::string text = name_text(raw);
    if (text.empty()) continue;
    std::string& slot = (name_flags & kGroupFlag) != 0 ? status.workgroup : status.name;
    if (slot.empty()) slot = std::move(text);
  }
  if (status.name.empty()) return std::nullopt;
  if (data.has(6)) {
    HardwareAddress unit{};
    std::ranges::copy(data.take(6), unit.begin());
    if (std::ranges::any_of(unit, [](std::uint8_t b) { return b != 0; })) status.unit_id = unit;
  }
  return status;
}

}  // namespace selvaro
