// What a kept "<name>.part" needs to be taken up again safely: whose it is
// and which version of the resource it holds the start of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace selvaro {

// Entity tags or dates longer than this are not kept: notes must stay small
// enough to be read again, and such a start simply cannot be checked.
inline constexpr std::size_t kMaxValidatorSize = 1024;

struct PartMeta {
  std::string url;            // the URL as sent
  std::string part;           // the kept start's file name, in the notes' folder
  std::string etag;           // strong entity tag, or empty
  std::string last_modified;  // Last-Modified, or empty
  std::uint64_t length = 0;   // the whole resource's length; 0 when unknown

  // What If-Range carries: the entity tag, else the date; empty when the
  // server gave neither and the start cannot be checked.
  const std::string& validator() const { return etag.empty() ? last_modified : etag; }
};

// Nothing when the file is absent or not notes of this program.
std::optional<PartMeta> read_part_meta(const std::string& path);
// Written atomically; false on failure, and for notes too large to be read
// again.
bool write_part_meta(const std::string& path, const PartMeta& meta);

// A kept start of this program, but of another address, found where a
// download's own would go: what the panel offers to drop.
struct OtherAddressPart {
  std::string url;        // the refused download's URL, as typed
  std::string folder;     // and its folder
  std::string other_url;  // the address the kept start is of, as in its notes
};

}  // namespace selvaro
