// Turning the typed URL text into the URL the client requests.
#pragma once

#include <string>
#include <string_view>

namespace selvaro {

struct UrlCheck {
  bool ok = false;
  std::string url;    // the normalised URL when ok
  std::string error;  // the "builder error …" text otherwise
};

// Parses the typed text as an absolute http or https URL. Leading and
// trailing blanks and control characters are ignored and tabs and line
// breaks inside are dropped; blanks and non-ASCII bytes inside are
// percent-encoded. No scheme is guessed: "example.com" is refused.
UrlCheck check_url(std::string_view typed);

// `url` (as check_url gives it) without user name, password, query and
// fragment: what may be shown or kept where others can read it. Empty when
// it cannot be parsed.
std::string url_without_secrets(const std::string& url);

}  // namespace selvaro
