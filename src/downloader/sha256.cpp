#include "downloader/sha256.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "core/ascii.hpp"
#include "core/utf8.hpp"

namespace selvaro {
namespace {

EVP_MD_CTX* evp(const std::unique_ptr<void, Sha256::Deleter>& ctx) {
  return static_cast<EVP_MD_CTX*>(ctx.get());
}

}  // namespace

void Sha256::Deleter::operator()(void* ctx) const {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx));
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(evp(ctx_), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 not available");
}

void Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(evp(ctx_), bytes.data(), bytes.size());
}

std::string Sha256::hex() const {
  // A copy finishes, so that the running sum can go on.
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(),
                                                                     &EVP_MD_CTX_free);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), evp(ctx_)) != 1 ||
      EVP_DigestFinal_ex(copy.get(), digest.data(), &size) != 1)
    throw std::runtime_error("SHA-256 failed");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(std::size_t{size} * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 0xF];
  }
  return out;
}

std::optional<std::string> parse_expected_sha256(std::string_view text) {
  text = trim_unicode(text);
  if (text.empty()) return std::string();
  constexpr std::string_view kPrefix = "sha256:";
  if (ascii_istarts_with(text, kPrefix)) text.remove_prefix(kPrefix.size());
  if (text.size() != 64) return std::nullopt;
  std::string hex;
  for (const char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    hex += ascii_lower(c);
  }
  return hex;
}

}  // namespace selvaro
