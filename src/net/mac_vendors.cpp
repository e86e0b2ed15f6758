#include "net/mac_vendors.hpp"

#include <algorithm>
#include <asio/use_awaitable.hpp>
#include <fstream>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "core/ascii.hpp"
#include "core/task_context.hpp"

namespace selvaro {

namespace {

std::uint64_t as_number(const std::array<std::uint8_t, 6>& mac) {
  std::uint64_t value = 0;
  for (const std::uint8_t b : mac) value = value << 8 | b;
  return value;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Reads CSV records one at a time: the first three fields of each, unquoted.
// A quoted field may span lines; a record ends at a line break outside quotes.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}

  // False at the end of the text.
  bool next(std::array<std::string, 3>& fields, std::size_t& count) {
    if (at_ >= text_.size()) return false;
    count = 0;
    for (auto& f : fields) f.clear();
    std::string field;
    bool quoted = false;
    const auto end_field = [&] {
      if (count < fields.size()) fields[count] = std::move(field);
      ++count;
      field.clear();
    };
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      // Fields past the third (the address) are skipped, not copied.
      const bool kept = count < fields.size();
      if (quoted) {
        if (c != '"') {
          if (kept) field += c;
        } else if (at_ < text_.size() && text_[at_] == '"') {
          if (kept) field += '"';
          ++at_;
        } else {
          quoted = false;
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        end_field();
      } else if (c == '\n') {
        break;
      } else if (c != '\r' && kept) {
        field += c;
      }
    }
    end_field();
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(text.data(), size);
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace

std::size_t MacVendors::add_csv(std::string_view text) {
  // Names repeat thousands of times (one maker, many prefixes): each is
  // kept once.
  std::unordered_map<std::string, std::uint32_t> known;
  CsvReader reader(text);
  std::array<std::string, 3> fields;
  std::size_t count = 0;
  std::size_t taken = 0;
  while (reader.next(fields, count)) {
    if (count < 3) continue;
    const std::string_view assignment = trimmed(fields[1]);
    const std::string_view organisation = trimmed(fields[2]);
    const auto bits = assignment.size() * 4;
    const auto slot = std::find(kPrefixBits.begin(), kPrefixBits.end(), bits);
    if (slot == kPrefixBits.end() || organisation.empty()) continue;
    std::uint64_t prefix = 0;
    bool hex = true;
    for (const char c : assignment) {
      const auto digit = hex_digit(c);
      hex = hex && digit;
      prefix = prefix << 4 | digit.value_or(0);
    }
    if (!hex) continue;
    const auto [it, added] =
        known.try_emplace(std::string(organisation), static_cast<std::uint32_t>(names_.size()));
    if (added) names_ += organisation;
    const std::uint32_t at = it->second;
    entries_[static_cast<std::size_t>(slot - kPrefixBits.begin())].push_back(
        {prefix, at, static_cast<std::uint32_t>(organisation.size())});
    ++taken;
  }
  return taken;
}

void MacVendors::finish() {
  for (auto& list : entries_) {
    std::stable_sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end(),
                           [](const Entry& a, const Entry& b) { return a.prefix == b.prefix; }),
               list.end());
    list.shrink_to_fit();
  }
  names_.shrink_to_fit();
}

std::string_view MacVendors::name(const Entry& entry) const {
  return std::string_view(names_).substr(entry.name_at, entry.name_size);
}

std::string_view MacVendors::maker(const std::array<std::uint8_t, 6>& mac) const {
  const std::uint64_t value = as_number(mac);
  for (std::size_t i = 0; i < kPrefixBits.size(); ++i) {
    const auto& list = entries_[i];
    const Entry key{value >> (48 - kPrefixBits[i]), 0, 0};
    const auto it = std::lower_bound(list.begin(), list.end(), key);
    if (it != list.end() && it->prefix == key.prefix) return name(*it);
  }
  return {};
}

std::size_t MacVendors::size() const {
  std::size_t total = 0;
  for (const auto& list : entries_) total += list.size();
  return total;
}

std::size_t MacVendors::memory_bytes() const {
  std::size_t total = names_.capacity();
  for (const auto& list : entries_) total += list.capacity() * sizeof(Entry);
  return total;
}

MacVendors MacVendors::load(const std::vector<std::filesystem::path>& folders) {
  MacVendors vendors;
  for (const auto& folder : folders) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(folder / "oui.csv", error)) continue;
    for (const char* file : {"oui36.csv", "iab.csv", "mam.csv", "oui.csv"})
      vendors.add_csv(read_file(folder / file));
    break;
  }
  vendors.finish();
  return vendors;
}

std::vector<std::filesystem::path> ieee_data_folders() {
  return {"/var/lib/ieee-data", "/usr/share/ieee-data"};
}

std::string maker_text(const MacVendors* vendors, std::string_view mac) {
  const auto bytes = parse_mac(mac);
  // All zeros is what loopback reports: no device, no maker.
  if (!bytes || *bytes == std::array<std::uint8_t, 6>{}) return {};
  if ((*bytes)[0] & 0x02) return kLocallyAdministeredText;
  if (!vendors) return {};
  return std::string(vendors->maker(*bytes));
}

std::shared_ptr<const MacVendors> MacVendorSource::get() {
  std::call_once(once_, [this] {
    started_.store(true);
    auto vendors = std::make_shared<const MacVendors>(MacVendors::load(folders_));
    const std::lock_guard lock(loaded_mutex_);
    loaded_ = std::move(vendors);
  });
  return ready();
}

namespace {

asio::awaitable<void> load_vendors(std::shared_ptr<MacVendorSource> source,
                                   std::shared_ptr<TaskContext> ctx) {
  auto load = [&source] { return source->get() != nullptr; };
  co_await ctx->runtime().run_blocking_ref(load);
  ctx->request_repaint();
}

}  // namespace

void MacVendorSource::start(TaskContext& ctx) {
  if (started_.exchange(true)) return;
  ctx.spawn(load_vendors(shared_from_this(), ctx.handle()));
}

}  // namespace selvaro
