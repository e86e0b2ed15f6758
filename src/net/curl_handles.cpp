#include "net/curl_handles.hpp"

namespace selvaro {

CurlEasy make_curl_easy() {
  // Function-local static: initialised exactly once even with concurrent callers.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return nullptr;
  return CurlEasy(curl_easy_init());
}

CurlSlist make_curl_slist(const std::string& line) {
  return CurlSlist(curl_slist_append(nullptr, line.c_str()));
}

CurlUrl make_curl_url() {
  return CurlUrl(curl_url());
}

}  // namespace selvaro
