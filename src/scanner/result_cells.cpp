#include "scanner/result_cells.hpp"

#include "core/utf8.hpp"
#include "net/mac_vendors.hpp"
#include "scanner/finding_texts.hpp"
#include "scanner/scan_inventory.hpp"

namespace selvaro {

std::string device_cell_text(const ScanResult& finding, const MacVendors* vendors) {
  std::string maker;
  if (vendors && finding.device.maker.empty()) {
    maker = maker_text(vendors, mac_text(finding));
    if (maker == kLocallyAdministeredText) maker.clear();
  }
  return device_text(finding, maker);
}

std::string shortened(std::string_view text, std::size_t max_chars) {
  std::size_t at = 0;
  for (std::size_t chars = 0; at < text.size(); ++chars) {
    if (chars == max_chars) return std::string(text.substr(0, at)) + "…";
    char32_t cp = 0;
    const std::size_t length = decode_utf8(text, at, cp);
    at += length == 0 ? 1 : length;
  }
  return std::string(text);
}

std::string port_cell_text(std::uint16_t port, FindingKind kind) {
  if (port != 0) return std::to_string(port);
  if (kind == FindingKind::ArpOnly) return "ARP";
  if (kind == FindingKind::NdpOnly) return "NDP";
  return "ICMP";
}

std::string latency_cell_text(Millis latency_ms) {
  return std::to_string(latency_ms) + " ms";
}

bool is_web_port(std::uint16_t port) {
  return port == 80 || port == 443 || port == 8080;
}

namespace {

std::string url_of(std::string_view scheme, std::string_view ip, std::uint16_t port) {
  std::string host;
  if (ip.find(':') != std::string_view::npos) {
    // An IPv6 literal; a zone index ("%eth0") is written as "%25" inside the brackets.
    host = "[";
    for (char c : ip) {
      if (c == '%')
        host += "%25";
      else
        host += c;
    }
    host += ']';
  } else {
    host = ip;
  }
  std::string url(scheme);
  url += "://";
  url += host;
  url += ':';
  url += std::to_string(port);
  return url;
}

}  // namespace

std::optional<std::string> browser_url(std::string_view ip, std::uint16_t port) {
  if (!is_web_port(port)) return std::nullopt;
  return url_of(port == 443 ? "https" : "http", ip, port);
}

std::optional<std::string> browser_url(const ScanResult& finding) {
  if (finding.port != 0 && finding.service) {
    if (finding.service->https) return url_of("https", finding.ip, finding.port);
    if (finding.service->http) return url_of("http", finding.ip, finding.port);
  }
  return browser_url(finding.ip, finding.port);
}

WatchEntry watch_entry_of(const ScanResult& finding) {
  const auto name = best_name(finding);
  const bool real_mac = finding.mac && is_real_mac(*finding.mac);
  return {name && !name->empty() ? std::string(*name) : finding.ip, finding.ip,
          std::string(watch_list_mac_text(real_mac ? finding.mac : std::nullopt))};
}

}  // namespace selvaro
