// What a kept "<name>.part" needs to be taken up again safely: whose it is
// and which version of the resource it holds the start of.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace selvaro {

struct PartMeta {
  std::string url;            // the URL as sent
  std::string etag;           // strong entity tag, or empty
  std::string last_modified;  // Last-Modified, or empty
  std::uint64_t length = 0;   // the whole resource's length; 0 when unknown

  // What If-Range carries: the entity tag, else the date; empty when the
  // server gave neither and the start cannot be checked.
  const std::string& validator() const { return etag.empty() ? last_modified : etag; }
};

// Nothing when the file is absent or not notes of this program.
std::optional<PartMeta> read_part_meta(const std::string& path);
// Written atomically; false on failure.
bool write_part_meta(const std::string& path, const PartMeta& meta);

}  // namespace selvaro
