#include "downloader/download_texts.hpp"

#include <charconv>
#include <cstring>
#include <utility>

#include "core/utf8.hpp"

namespace selvaro {
namespace {

// Characters that draw nothing or move the cursor: control characters and
// the invisible format characters that could disguise a path.
bool invisible(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
         (cp >= 0xFFF9 && cp <= 0xFFFB);
}

void append_hex(std::string& out, unsigned value, int min_digits) {
  char buf[16];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, 16);
  for (int n = static_cast<int>(end - buf); n < min_digits; ++n) out += '0';
  out.append(buf, end);
}

// Float and double keep their own rounding: the percentage is a float.
template <class Number>
std::string fixed(Number value, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

constexpr double kBytesToMb = 1.0 / 1048576.0;

constexpr std::pair<long, std::string_view> kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

std::string_view file_name_from_url(std::string_view url) {
  // As the URL is sent: blanks around it are no part of it, and the fragment
  // never leaves the machine (nor may it name the file: "x#/.bashrc").
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  url = url.substr(0, url.find('#'));
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
  const auto slash = url.rfind('/');
  std::string_view last = slash == std::string_view::npos ? url : url.substr(slash + 1);
  return last.substr(0, last.find('?'));
}

std::optional<std::string> refused_file_name_text(std::string_view name) {
  if (name.empty()) return "Ungültiger Dateiname: Die URL nennt nach dem letzten „/“ keinen Namen.";
  if (name == "." || name == "..")
    return "Ungültiger Dateiname: " + quoted_path(name) + " ist kein Dateiname.";
  if (name.front() == '.')
    return "Ungültiger Dateiname: " + quoted_path(name) +
           " wäre eine versteckte Datei (Name beginnt mit „.“).";
  // The names of this program's kept starts and their notes: a download of
  // that name could pass for one and be taken up or cleaned away as such.
  for (const std::string_view suffix : {std::string_view(".part"), std::string_view(".part.meta")})
    if (name.ends_with(suffix))
      return "Ungültiger Dateiname: " + quoted_path(name) + " endet auf „" + std::string(suffix) +
             "“, die Endung angefangener Downloads.";
  return std::nullopt;
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string quoted_path(std::string_view path) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < path.size()) {
    char32_t cp = 0;
    const std::size_t len = decode_utf8(path, i, cp);
    if (len == 0) {
      out += "\\x";
      append_hex(out, static_cast<unsigned char>(path[i]), 2);
      ++i;
      continue;
    }
    switch (cp) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (invisible(cp)) {
          out += "\\u{";
          append_hex(out, static_cast<unsigned>(cp), 1);
          out += '}';
        } else {
          out.append(path.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string_view reason_phrase(long code) {
  for (const auto& [number, phrase] : kReasons)
    if (number == code) return phrase;
  return "<unknown status code>";
}

namespace {

float percent(std::uint64_t downloaded, std::uint64_t total) {
  return static_cast<float>(downloaded) / static_cast<float>(total) * 100.0f;
}

}  // namespace

std::string progress_text(std::uint64_t downloaded, std::uint64_t total) {
  const double done_mb = static_cast<double>(downloaded) * kBytesToMb;
  if (total == 0) return "Download läuft: " + fixed(done_mb, 2) + " MB empfangen";
  return "Download läuft: " + fixed(percent(downloaded, total), 1) + "% (" + fixed(done_mb, 2) +
         " MB / " + fixed(static_cast<double>(total) * kBytesToMb, 2) + " MB)";
}

std::string percent_text(std::uint64_t downloaded, std::uint64_t total) {
  return fixed(percent(downloaded, total), 1) + "%";
}

std::string rate_text(double bytes_per_second) {
  return fixed(bytes_per_second * kBytesToMb, 1) + " MB/s";
}

std::string client_error_text(std::string_view kind, std::string_view url,
                              std::string_view detail) {
  std::string text(kind);
  if (!url.empty()) {
    text += " for url (";
    text += url;
    text += ')';
  }
  if (!detail.empty()) {
    text += ": ";
    text += detail;
  }
  return text;
}

std::string os_error_text(int error_number) {
  char buf[256];
  const char* text = strerror_r(error_number, buf, sizeof buf);  // GNU form
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::string cancelled_text(std::string_view file_name) {
  return "Download abgebrochen: " + std::string(file_name);
}

std::string checksum_mismatch_text(std::string_view expected, std::string_view received) {
  return "Prüfsumme stimmt nicht überein, die Datei wurde nicht gespeichert!\nErwartet: " +
         std::string(expected) + "\nErhalten: " + std::string(received);
}

std::string foreign_part_text(std::string_view quoted_part) {
  return "Eine fremde Teildatei liegt im Weg: " + std::string(quoted_part) +
         "\nSie wird weder fortgesetzt noch überschrieben; bitte entfernen oder umbenennen.";
}

std::string other_address_part_text(std::string_view quoted_part, std::string_view other_url) {
  return "Eine angefangene Datei von einer anderen Adresse liegt im Weg: " +
         std::string(quoted_part) + "\nSie stammt von " + std::string(other_url) +
         "\n„Neu beginnen“ verwirft sie und lädt diese Adresse von vorn.";
}

std::string start_text(std::string_view name, std::string_view quoted_target, int retry,
                       int count) {
  std::string text = "Lade herunter: " + std::string(name);
  if (retry > 0)
    text += " (Wiederholung " + std::to_string(retry) + " von " + std::to_string(count) + ")";
  return text + "\nZiel: " + std::string(quoted_target);
}

std::string retry_text(int retry, int count, long long seconds, std::string_view failure) {
  return "Verbindung unterbrochen, Wiederholung " + std::to_string(retry) + " von " +
         std::to_string(count) + " in " + std::to_string(seconds) + " s...\n" +
         std::string(failure);
}

std::string http_error_text(long code) {
  return "HTTP-Fehler: Status " + std::to_string(code) + " " + std::string(reason_phrase(code));
}

std::string connection_error_text(std::string_view detail) {
  return "Verbindungsfehler: " + std::string(detail);
}

std::string connection_error_text(std::string_view kind, std::string_view url,
                                  std::string_view detail) {
  return connection_error_text(client_error_text(kind, url, detail));
}

std::string network_error_text(std::string_view kind, std::string_view url,
                               std::string_view detail) {
  return "Netzwerkfehler: " + client_error_text(kind, url, detail);
}

std::string cannot_create_text(int error_number) {
  return "Konnte Datei nicht erstellen: " + os_error_text(error_number);
}

std::string success_text(std::string_view path) {
  return "✅ Download erfolgreich!\nGespeichert unter: " + quoted_path(path);
}

}  // namespace selvaro
