// The head of an HTTP answer: status, Server header and the page's title.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "net/service_info.hpp"

namespace selvaro {

// The most of an answer that is read or parsed.
inline constexpr std::size_t kMaxHttpAnswer = std::size_t{64} * 1024;
// The longest title and Server value kept, in bytes.
inline constexpr std::size_t kMaxHttpText = 200;

// Status code, Server value and <title> of an answer (its first
// kMaxHttpAnswer bytes); nothing when it does not start with an HTTP
// status line. A cut answer gives what it holds.
std::optional<HttpHead> parse_http_head(std::string_view bytes);

// Whether `bytes` hold enough of an answer to stop reading: the head ended
// and the body reached its Content-Length or the title's end.
bool http_answer_complete(std::string_view bytes);

}  // namespace selvaro
