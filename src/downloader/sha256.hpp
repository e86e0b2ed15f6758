// SHA-256 of a body as it streams past, and the checksum a user may type.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace selvaro {

// The sum of the last finished download, for the panel to show.
struct DownloadDigest {
  std::string sha256;     // 64 hex digits; empty before a download finished
  bool mismatch = false;  // it differs from the sum the user expected
  bool verified = false;  // it equals the sum the user expected
};

class Sha256 {
 public:
  Sha256();
  // Adds bytes to the sum.
  void update(std::string_view bytes);
  // The sum of all bytes so far as 64 lower-case hex digits; the sum goes on
  // from there.
  std::string hex() const;

  struct Deleter {
    void operator()(void* ctx) const;
  };

 private:
  std::unique_ptr<void, Deleter> ctx_;  // EVP_MD_CTX
};

// A checksum as typed: 64 hex digits in any case, blanks around them and a
// "sha256:" prefix allowed. The digits in lower case; null when the text
// is something else. A blank text is no checksum: an empty string.
std::optional<std::string> parse_expected_sha256(std::string_view text);

}  // namespace selvaro
