#include "downloader/download_url.hpp"

#include <algorithm>

#include "core/ascii.hpp"
#include "downloader/download_texts.hpp"
#include "net/curl_handles.hpp"

namespace selvaro {
namespace {

constexpr std::string_view kBuilderError = "builder error";

bool c0_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

std::string cleaned(std::string_view typed) {
  while (!typed.empty() && c0_or_space(typed.front())) typed.remove_prefix(1);
  while (!typed.empty() && c0_or_space(typed.back())) typed.remove_suffix(1);
  std::string out;
  out.reserve(typed.size());
  for (char c : typed)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

std::string part(CURLU* h, CURLUPart which) {
  char* raw = nullptr;
  if (curl_url_get(h, which, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
  CurlString owned(raw);
  return std::string(owned.get());
}

}  // namespace

UrlCheck check_url(std::string_view typed) {
  UrlCheck check;
  const std::string text = cleaned(typed);
  if (text.find('\0') != std::string::npos) {
    check.error = client_error_text(kBuilderError, "", "URL holds a NUL character");
    return check;
  }
  const CurlUrl h = make_curl_url();
  if (!h) {
    check.error = client_error_text(kBuilderError, "", curl_url_strerror(CURLUE_OUT_OF_MEMORY));
    return check;
  }
  const CURLUcode rc = curl_url_set(h.get(), CURLUPART_URL, text.c_str(),
                                    CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_URLENCODE);
  if (rc != CURLUE_OK) {
    check.error = client_error_text(kBuilderError, "", curl_url_strerror(rc));
    return check;
  }
  std::string scheme = part(h.get(), CURLUPART_SCHEME);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), ascii_lower);
  const std::string url = part(h.get(), CURLUPART_URL);
  if (scheme != "http" && scheme != "https") {
    check.error = client_error_text(kBuilderError, url, "URL scheme is not allowed");
    return check;
  }
  check.ok = true;
  check.url = url;
  return check;
}

std::string url_without_secrets(const std::string& url) {
  const CurlUrl h = make_curl_url();
  if (!h ||
      curl_url_set(h.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return {};
  for (const CURLUPart which :
       {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT})
    if (curl_url_set(h.get(), which, nullptr, 0) != CURLUE_OK) return {};
  return part(h.get(), CURLUPART_URL);
}

}  // namespace selvaro
