// Owning handles for libcurl objects.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace selvaro {

struct CurlEasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
struct CurlFreeDeleter {
  void operator()(char* p) const { curl_free(p); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlString = std::unique_ptr<char, CurlFreeDeleter>;

// A new easy handle (nothing when libcurl cannot make one). Initialises
// libcurl once, thread-safely, before the first handle.
CurlEasy make_curl_easy();

// A new URL handle (nothing when out of memory).
CurlUrl make_curl_url();

}  // namespace selvaro
