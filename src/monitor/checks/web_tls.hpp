// The TLS side of a web check: the server certificate it saw, and the pin
// that stands in for a verified chain.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <string>

#include "monitor/check_spec.hpp"

namespace selvaro {

// What the handshakes of one transfer saw. Lives as long as the transfer.
struct WebTlsWatch {
  enum class Trust : std::uint8_t {
    Chain,     // the usual verification of the chain and the name
    Pin,       // only the leaf whose fingerprint is `pin`, chain and name unchecked
    ReadOnly,  // any leaf: for a connection that sends nothing (reading the fingerprint)
  };
  Trust trust = Trust::Chain;
  std::string pin;  // with Pin: "AB:CD:…"
  // The leaf of the first handshake: the URL's own server (a redirect may
  // lead to another).
  std::optional<LeafCertificate> leaf;
  bool pin_differs = false;  // some handshake presented a leaf other than the pin
};

// Sets `h` up for `watch`'s trust and to fill it in. False when the TLS
// library gives no hook for it (a libcurl without OpenSSL): the caller must
// not go on with a pin or a read, which would then trust anything.
bool watch_web_tls(CURL* h, WebTlsWatch& watch);

}  // namespace selvaro
