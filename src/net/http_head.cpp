#include "net/http_head.hpp"

#include <charconv>
#include <string>

#include "core/ascii.hpp"
#include "core/utf8.hpp"

namespace selvaro {
namespace {

// The longest title read before its entities are decoded: ample for the
// kMaxHttpText kept, and a bound on the work an endless title costs.
constexpr std::size_t kMaxRawTitle = 4096;

void append_code_point_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t ascii_ifind(std::string_view text, std::string_view needle, std::size_t from = 0) {
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (ascii_iequals(text.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

// The code point of a numeric reference's digits ("38", "x26"); U+FFFD for
// one out of range.
char32_t numeric_reference(std::string_view digits) {
  const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
  if (hex) digits.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
      value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0xFFFD;
  }
  return value;
}

std::string decode_html_entities(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto semicolon = text[i] == '&' ? text.substr(i, 12).find(';') : std::string_view::npos;
    if (semicolon == std::string_view::npos) {
      out += text[i++];
      continue;
    }
    const std::string_view name = text.substr(i + 1, semicolon - 1);
    if (name == "amp") {
      out += '&';
    } else if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "quot") {
      out += '"';
    } else if (name == "apos") {
      out += '\'';
    } else if (name == "nbsp") {
      out += ' ';
    } else if (name.size() > 1 && name[0] == '#') {
      append_code_point_utf8(out, numeric_reference(name.substr(1)));
    } else {
      out += text[i++];
      continue;
    }
    i += semicolon + 1;
  }
  return out;
}

bool http_text_blank(char32_t cp) {
  return cp <= 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0x061C ||
         (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) ||
         (cp >= 0x2060 && cp <= 0x2069) || cp == 0x3000 || cp == 0xFEFF;
}

// Valid UTF-8 with every run of white space and control characters one
// space, trimmed, at most kMaxHttpText bytes, ending on a whole character.
std::string clean_http_text(std::string_view raw) {
  const std::string text = sanitize_utf8(raw);
  std::string out;
  bool gap = false;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    std::size_t length = decode_utf8(text, i, cp);
    if (length == 0) length = 1;  // cannot happen after sanitize_utf8; keeps the loop finite
    if (http_text_blank(cp)) {
      gap = !out.empty();
    } else {
      const std::size_t grows = length + (gap ? 1 : 0);
      if (out.size() + grows > kMaxHttpText) break;
      if (gap) out += ' ';
      gap = false;
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

struct HttpParts {
  std::string_view head;
  std::string_view body;
  bool head_ended = false;
};

HttpParts split_http_answer(std::string_view bytes) {
  bytes = bytes.substr(0, kMaxHttpAnswer);
  const auto crlf = bytes.find("\r\n\r\n");
  const auto lf = bytes.find("\n\n");
  if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf < lf)) {
    return {bytes.substr(0, crlf), bytes.substr(crlf + 4), true};
  }
  if (lf != std::string_view::npos) return {bytes.substr(0, lf), bytes.substr(lf + 2), true};
  return {bytes, {}, false};
}

// Calls `take(name, value)` for each header line of `head` after the status line.
template <typename Take>
void for_each_http_header(std::string_view head, Take take) {
  std::size_t start = head.find('\n');
  while (start != std::string_view::npos) {
    const auto end = head.find('\n', start + 1);
    std::string_view line = head.substr(
        start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      take(line.substr(0, colon), value);
    }
    start = end;
  }
}

std::optional<int> http_status_code(std::string_view head) {
  if (!head.starts_with("HTTP/")) return std::nullopt;
  const auto space = head.find(' ');
  if (space == std::string_view::npos || head.size() < space + 4) return std::nullopt;
  const std::string_view digits = head.substr(space + 1, 3);
  int status = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + 3, status);
  if (error != std::errc() || end != digits.data() + 3 || status < 100) return std::nullopt;
  if (head.size() > space + 4 && head[space + 4] != ' ' && head[space + 4] != '\r' &&
      head[space + 4] != '\n') {
    return std::nullopt;
  }
  return status;
}

std::string html_title(std::string_view body) {
  std::size_t open = ascii_ifind(body, "<title");
  while (open != std::string_view::npos && open + 6 < body.size() && body[open + 6] != '>' &&
         body[open + 6] != ' ' && body[open + 6] != '\t' && body[open + 6] != '\r' &&
         body[open + 6] != '\n') {
    open = ascii_ifind(body, "<title", open + 6);  // <titlebar> is no title
  }
  if (open == std::string_view::npos) return {};
  const auto start = body.find('>', open);
  if (start == std::string_view::npos) return {};
  std::string_view title = body.substr(start + 1, kMaxRawTitle);
  title = title.substr(0, ascii_ifind(title, "</title"));
  return clean_http_text(decode_html_entities(title));
}

}  // namespace

std::optional<HttpHead> parse_http_head(std::string_view bytes) {
  const HttpParts parts = split_http_answer(bytes);
  const auto status = http_status_code(parts.head);
  if (!status) return std::nullopt;
  HttpHead head;
  head.status = *status;
  for_each_http_header(parts.head, [&](std::string_view name, std::string_view value) {
    if (head.server.empty() && ascii_iequals(name, "server")) head.server = clean_http_text(value);
  });
  head.title = html_title(parts.body);
  return head;
}

bool http_answer_complete(std::string_view bytes) {
  const HttpParts parts = split_http_answer(bytes);
  if (!parts.head_ended) return false;
  std::optional<std::size_t> length;
  for_each_http_header(parts.head, [&](std::string_view name, std::string_view value) {
    std::size_t n = 0;
    if (ascii_iequals(name, "content-length") &&
        std::from_chars(value.data(), value.data() + value.size(), n).ec == std::errc()) {
      length = n;
    }
  });
  if (length && parts.body.size() >= *length) return true;
  return ascii_ifind(parts.body, "</title") != std::string_view::npos;
}

}  // namespace selvaro
