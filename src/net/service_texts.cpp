#include "net/service_texts.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/utf8.hpp"

namespace selvaro {
namespace {

// Format characters that would reorder or hide the text around them.
bool greeting_hides_text(char32_t cp) {
  return cp == 0x061C || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF;
}

void append_escaped_byte(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// MySQL's first packet: three bytes of length, sequence 0, protocol 10,
// then the server's version ending in a zero byte.
bool looks_like_mysql_handshake(std::string_view bytes) {
  if (bytes.size() < 5 || bytes[3] != 0 || bytes[4] != 10 || bytes[2] != 0) return false;
  const auto length = static_cast<unsigned char>(bytes[0]) |
                      static_cast<std::size_t>(static_cast<unsigned char>(bytes[1])) << 8;
  return length >= 10 && length <= 1024;
}

std::optional<std::string> mysql_version(std::string_view bytes) {
  constexpr std::size_t kMaxVersion = 60;
  const std::string_view rest = bytes.substr(5, kMaxVersion + 1);
  const auto end = rest.find('\0');
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  const std::string_view version = rest.substr(0, end);
  for (const char c : version) {
    if (c < 0x21 || c > 0x7E) return std::nullopt;
  }
  return "MySQL " + std::string(version);
}

// Leading digits and dots, at most major.minor: "1.22.1" → "1.22", "9.2p1" → "9.2".
std::string short_version(std::string_view version) {
  std::string out;
  int dots = 0;
  for (const char c : version) {
    if (c == '.') {
      if (++dots == 2) break;
    } else if (c < '0' || c > '9') {
      break;
    }
    out += c;
  }
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

std::string product_and_version(std::string_view product, std::string_view version) {
  std::string out(product);
  const std::string shortened = short_version(version);
  if (!shortened.empty()) {
    if (!out.empty()) out += ' ';
    out += shortened;
  }
  return out;
}

// "SSH-2.0-OpenSSH_9.2p1 Debian-2" → "OpenSSH 9.2".
std::string ssh_software_text(std::string_view greeting) {
  const auto dash = greeting.find('-', 4);
  if (dash == std::string_view::npos) return std::string(greeting.substr(0, 3));
  std::string_view software = greeting.substr(dash + 1);
  software = software.substr(0, software.find(' '));
  const auto underscore = software.find('_');
  if (underscore == std::string_view::npos) return std::string(software);
  return product_and_version(software.substr(0, underscore), software.substr(underscore + 1));
}

// "nginx/1.22.1" → "nginx 1.22", "Apache/2.4.57 (Debian)" → "Apache 2.4".
std::string server_software_text(std::string_view server) {
  // Iterators rather than find(): GCC 12 takes the sizes of the found parts
  // for unbounded and warns about its own inlined memchr.
  const auto first_end = std::find(server.begin(), server.end(), ' ');
  const auto slash = std::find(server.begin(), first_end, '/');
  const std::string_view product(server.begin(), slash);
  if (slash == first_end) return std::string(product);
  return product_and_version(product, std::string_view(slash + 1, first_end));
}

// The start of `text` within `max` bytes, never inside a UTF-8 sequence or
// a \xNN escape.
std::string service_cell_cut(const std::string& text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = utf8_cut(text, max);
  const auto backslash = text.rfind('\\', end == 0 ? 0 : end - 1);
  if (backslash != std::string::npos && backslash + 4 > end) end = backslash;
  return text.substr(0, end) + "…";
}

std::string tls_days_text(std::int64_t days_left) {
  if (days_left < 0) return "TLS · abgelaufen";
  if (days_left == 1) return "TLS · 1 Tag";
  return "TLS · " + std::to_string(days_left) + " Tage";
}

}  // namespace

std::optional<std::string> greeting_line(std::string_view bytes) {
  if (looks_like_mysql_handshake(bytes)) return mysql_version(bytes);
  std::string_view line = bytes.substr(0, bytes.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    const auto byte = static_cast<unsigned char>(line[i]);
    std::size_t length = 1;
    bool keep = byte >= 0x20 && byte < 0x7F && byte != '\\';
    if (byte >= 0x80) {
      char32_t cp = 0;
      length = decode_utf8(line, i, cp);
      keep = length > 0 && cp >= 0xA0 && !greeting_hides_text(cp);
      if (!keep) length = 1;
    }
    const std::size_t grows = keep ? length : 4;
    if (out.size() + grows > kMaxGreeting) break;
    if (keep) {
      out.append(line.substr(i, length));
    } else {
      append_escaped_byte(out, byte);
    }
    i += length;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string server_product_text(std::string_view server) {
  return server_software_text(server);
}

namespace {

// Null for a service known by its certificate alone.
std::optional<std::string> service_text_but_tls(const ServiceInfo& info) {
  constexpr std::size_t kCellBytes = 40;
  if (info.greeting && info.greeting->starts_with("SSH-")) {
    return service_cell_cut(ssh_software_text(*info.greeting), kCellBytes);
  }
  if (info.http && !info.http->server.empty()) {
    return service_cell_cut(server_software_text(info.http->server), kCellBytes);
  }
  if (info.http && !info.http->title.empty()) return service_cell_cut(info.http->title, kCellBytes);
  if (info.tls) return std::nullopt;
  if (info.greeting) return service_cell_cut(*info.greeting, kCellBytes);
  if (info.http) return "HTTP " + std::to_string(info.http->status);
  return std::string();
}

}  // namespace

std::string service_text(const ServiceInfo& info) {
  auto text = service_text_but_tls(info);
  return text ? std::move(*text) : tls_days_text(info.tls->days_left);
}

std::string service_kept_text(const ServiceInfo& info) {
  auto text = service_text_but_tls(info);
  return text ? std::move(*text) : std::string("TLS");
}

}  // namespace selvaro
