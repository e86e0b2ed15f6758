#include "platform/key_value_file.hpp"

#include <optional>
#include <utility>

namespace selvaro {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

void skip_blanks(std::string_view& s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
}

std::string shell_value(std::string_view v) {
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
    } else if (quote != 0 && c == quote) {
      quote = 0;
    } else if (c == '\\' && quote != '\'' && i + 1 < v.size()) {
      out += v[++i];
    } else if (quote == 0 && (is_blank(c) || c == '#')) {
      break;  // end of an unquoted value
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> double_quoted_or_raw_value(std::string_view v) {
  if (v.empty() || v.front() != '"') {
    while (!v.empty() && (is_blank(v.back()) || v.back() == '\r')) v.remove_suffix(1);
    return std::string(v);
  }
  v.remove_prefix(1);
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      out += v[++i];
    } else if (v[i] == '"') {
      return out;
    } else {
      out += v[i];
    }
  }
  return std::nullopt;  // never closed
}

// The text after "KEY=" when `line` assigns `key`.
std::optional<std::string_view> assigned_text(std::string_view line, std::string_view key,
                                              bool blanks_around_equals) {
  skip_blanks(line);
  if (line.substr(0, key.size()) != key) return std::nullopt;
  line.remove_prefix(key.size());
  if (blanks_around_equals) skip_blanks(line);
  if (line.empty() || line.front() != '=') return std::nullopt;
  line.remove_prefix(1);
  if (blanks_around_equals) skip_blanks(line);
  return line;
}

}  // namespace

std::vector<std::string> key_values(std::string_view content, std::string_view key,
                                    KeyValueSyntax syntax) {
  std::vector<std::string> values;
  while (!content.empty()) {
    const auto end = content.find('\n');
    const std::string_view line = content.substr(0, end);
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    const auto text = assigned_text(line, key, syntax.blanks_around_equals);
    if (!text) continue;
    if (syntax.quoting == KeyValueSyntax::Quoting::Shell) {
      values.push_back(shell_value(*text));
    } else if (auto value = double_quoted_or_raw_value(*text)) {
      values.push_back(std::move(*value));
    }
  }
  return values;
}

}  // namespace selvaro
