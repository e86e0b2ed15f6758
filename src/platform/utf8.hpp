#pragma once

#include <string>
#include <string_view>

namespace selvaro {

// Replaces every byte sequence that is not valid UTF-8 by U+FFFD (one
// replacement per maximal invalid subpart, as the Unicode standard recommends).
std::string sanitize_utf8(std::string_view bytes);

// Removes leading and trailing Unicode white space.
std::string_view trim_unicode(std::string_view text);

}  // namespace selvaro
