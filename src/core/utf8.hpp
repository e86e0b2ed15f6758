#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace selvaro {

// Replaces every byte sequence that is not valid UTF-8 by U+FFFD (one
// replacement per maximal invalid subpart, as the Unicode standard recommends).
std::string sanitize_utf8(std::string_view bytes);

// Decodes one well-formed UTF-8 sequence at `bytes[i]` into `cp`; returns
// its length, or 0 when the bytes there are not well-formed.
std::size_t decode_utf8(std::string_view bytes, std::size_t i, char32_t& cp);

// The code points of `bytes`, in order; bytes that are not well-formed UTF-8
// are skipped.
std::vector<char32_t> code_points(std::string_view bytes);

// The length of the longest start of `text` within `max_bytes` that ends
// on a character boundary: a cut there leaves no half of a UTF-8 sequence.
std::size_t utf8_cut(std::string_view text, std::size_t max_bytes);

// Removes leading and trailing Unicode white space.
std::string_view trim_unicode(std::string_view s);

}  // namespace selvaro
