#include "downloader/part_meta.hpp"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "platform/atomic_file.hpp"

namespace selvaro {
namespace {

constexpr const char* kKind = "selvaro-partial-download";
// Notes are a few hundred bytes; anything much larger is not ours.
constexpr std::size_t kMaxMetaSize = std::size_t{64} * 1024;

}  // namespace

std::optional<PartMeta> read_part_meta(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  text.resize(kMaxMetaSize + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxMetaSize) return std::nullopt;
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object() || json.value("kind", "") != kKind)
    return std::nullopt;
  try {
    PartMeta meta;
    meta.url = json.at("url").get<std::string>();
    meta.part = json.value("part", "");
    meta.etag = json.value("etag", "");
    meta.last_modified = json.value("last_modified", "");
    meta.length = json.value("length", std::uint64_t{0});
    return meta;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

bool write_part_meta(const std::string& path, const PartMeta& meta) {
  const nlohmann::json json = {{"kind", kKind},
                               {"url", meta.url},
                               {"part", meta.part},
                               {"etag", meta.etag},
                               {"last_modified", meta.last_modified},
                               {"length", meta.length}};
  // Replaced whole: a crash leaves the old notes or the new ones. The user's
  // alone: a URL may carry a token, and nobody else may point the next
  // start at another resource.
  const std::string text =
      json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // Notes that would be refused on reading hold the part back for good.
  if (text.size() > kMaxMetaSize) return false;
  return !replace_file_atomically(path, text, 0600);
}

}  // namespace selvaro
