#include "net/upnp_fetch.hpp"

#include "core/version.hpp"
#include "net/curl_handles.hpp"
#include "net/upnp_description.hpp"

namespace selvaro {
namespace {

struct Body {
  std::string text;
  bool too_large = false;
};

std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& body = *static_cast<Body*>(user);
  const std::size_t bytes = size * count;
  if (body.text.size() + bytes > kMaxUpnpDescription) {
    body.too_large = true;
    return 0;  // ends the transfer
  }
  body.text.append(data, bytes);
  return bytes;
}

}  // namespace

std::optional<std::string> fetch_upnp_description(const std::string& url,
                                                  std::chrono::milliseconds timeout) {
  const CurlEasy easy = make_curl_easy();
  if (!easy) return std::nullopt;
  CURL* h = easy.get();
  Body body;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE, static_cast<long>(kMaxUpnpDescription));
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &take_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(h) != CURLE_OK || body.too_large) return std::nullopt;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return std::nullopt;
  return std::move(body.text);
}

}  // namespace selvaro
