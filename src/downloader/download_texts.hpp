// The downloader's texts: file name, target path, quoted path form, reason
// phrases and progress lines. Pure functions, no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace selvaro {

inline constexpr const char* kReadyText = "Bereit für Downloads.";
inline constexpr const char* kEnterValidUrlText = "Bitte eine gültige URL eingeben!";
inline constexpr const char* kConnectingText = "Verbindung wird aufgebaut...";

// The part of `url` after its last "/", cut before its first "?", once the
// blanks and control characters around the URL and its "#" fragment are
// gone. Nothing else: no decoding, may be empty.
std::string_view file_name_from_url(std::string_view url);

// Why a file name from file_name_from_url must not be written: an empty
// name, "." or "..", a hidden name (one that begins with "."), or one ending
// in ".part" or ".part.meta" (the kept starts' names); the status text
// telling so. Nothing for a name that may be written.
std::optional<std::string> refused_file_name_text(std::string_view name);

// `folder` joined with `name`: a "/" is inserted unless the folder is empty
// or already ends with one.
std::string join_path(std::string_view folder, std::string_view name);

// The path between double quotes; backslash, double quote, tab, CR and LF
// escaped as \\ \" \t \r \n, other control or invisible characters as
// \u{hex}, bytes that are not UTF-8 as \xNN. Printable text stays as it is.
std::string quoted_path(std::string_view path);

// The standard reason phrase of an HTTP status code, or "<unknown status code>".
std::string_view reason_phrase(long code);

// "Download läuft: 50.0% (1.00 MB / 2.00 MB)", or "… MB empfangen" when
// `total` is 0 (no length announced).
std::string progress_text(std::uint64_t downloaded, std::uint64_t total);
// The progress bar's figure, "50.0%", computed as in progress_text.
std::string percent_text(std::uint64_t downloaded, std::uint64_t total);
// "{:.1} MB/s" with the megabytes of progress_text.
std::string rate_text(double bytes_per_second);

// A client error in the form "<kind> for url (<url>): <detail>"; the url part
// is left out when no URL is known, the detail part when it is empty.
std::string client_error_text(std::string_view kind, std::string_view url, std::string_view detail);

// "Download abgebrochen: <name>": the user stopped the download of that file.
std::string cancelled_text(std::string_view file_name);

// The checksum field holds something other than a SHA-256.
inline constexpr const char* kBadChecksumText =
    "Ungültige Prüfsumme: erwartet werden 64 Hexadezimalziffern (SHA-256), "
    "wahlweise mit \"sha256:\" davor.";
// The body's SHA-256 differs from the expected one; both sums.
std::string checksum_mismatch_text(std::string_view expected, std::string_view received);

// A "<name>.part" that is not this download's own lies where its own would go.
std::string foreign_part_text(std::string_view quoted_part);
// This program's own "<name>.part", but of `other_url` (shown without its
// user information and query), lies where this download's would go; the
// panel offers to start over.
std::string other_address_part_text(std::string_view quoted_part, std::string_view other_url);

// "Lade herunter: <name>\nZiel: <quoted path>", on a retry with "(Wiederholung
// <n> von <count>)" after the name.
std::string start_text(std::string_view name, std::string_view quoted_target, int retry, int count);
// The connection dropped: retry `retry` of `count` follows in `seconds`.
std::string retry_text(int retry, int count, long long seconds, std::string_view failure);

// "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

// The download's status texts.
inline constexpr const char* kWriteFailedText = "Fehler beim Schreiben auf die Festplatte!";
// The notes beside a new part could not be written: without them a cut
// download could never be taken up, so none begins.
inline constexpr const char* kNotesFailedText =
    "Konnte die Notizen zur Teildatei nicht schreiben: ohne sie ließe sich ein unterbrochener "
    "Download nicht fortsetzen. Der Download wurde nicht begonnen.";
// "HTTP-Fehler: Status 404 Not Found".
std::string http_error_text(long code);
// "Verbindungsfehler: " and a client error text (client_error_text).
std::string connection_error_text(std::string_view detail);
std::string connection_error_text(std::string_view kind, std::string_view url,
                                  std::string_view detail);
// "Netzwerkfehler: " and a client error text.
std::string network_error_text(std::string_view kind, std::string_view url,
                               std::string_view detail);
// "Konnte Datei nicht erstellen: " and the system's text for `error_number`.
std::string cannot_create_text(int error_number);
// "✅ Download erfolgreich!" and the quoted path on a line of its own.
std::string success_text(std::string_view path);

}  // namespace selvaro
