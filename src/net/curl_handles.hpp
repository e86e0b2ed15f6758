// Owning handles for libcurl objects.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace selvaro {

struct CurlEasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlFreeDeleter {
  void operator()(char* p) const { curl_free(p); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlString = std::unique_ptr<char, CurlFreeDeleter>;

// A new easy handle (nothing when libcurl cannot make one). Initialises
// libcurl once, thread-safely, before the first handle.
CurlEasy make_curl_easy();

// A header list holding `line` (nothing when out of memory).
CurlSlist make_curl_slist(const std::string& line);

// A new URL handle (nothing when out of memory).
CurlUrl make_curl_url();

}  // namespace selvaro
