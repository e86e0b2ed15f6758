// A web row's certificate cell: the days left, orange within the host's
// warning days, red once expired or not trusted; the tooltip gives the
// date, the warning days and the fingerprint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/monitored_host.hpp"

namespace selvaro {

struct CertificateCell {
  enum class Tone : std::uint8_t { Plain, Warning, Bad };
  std::string text;  // empty: the host has no certificate to show (no web check)
  Tone tone = Tone::Plain;
  std::vector<std::string> tooltip;
};

// What the cell shows for `host` at `now_ms`.
CertificateCell certificate_cell(const MonitoredHost& host, std::int64_t now_ms);

// Draws it into the current table cell.
void draw_certificate_cell(const MonitoredHost& host, std::int64_t now_ms);

}  // namespace selvaro
