// One watched host as the user set it up: what the list's file keeps, what
// the add row and a scan finding make, and what the loop checks.
#pragma once

#include <cstdint>
#include <string>

#include "monitor/check_spec.hpp"

namespace selvaro {

// The certificate notices a host was given, in the order they come: each
// once, until a renewed certificate starts them afresh.
enum class CertificateNotice : std::uint8_t {
  None,     // none since the certificate was last far from its end
  Warned,   // "läuft bald ab", below the host's warning days
  Week,     // again, at 7 days
  Day,      // again, at 1 day
  Expired,  // "abgelaufen"
};
inline constexpr auto kLastCertificateNotice = CertificateNotice::Expired;

struct WatchTarget {
  std::string name;
  std::string ip;
  std::string mac;
  CheckSpec check{};
  // Stable identity, assigned when the host is added and kept in the watch
  // list's file, so that a monitoring cycle's results can be merged into a
  // list edited meanwhile and the kept figures find their host after a
  // restart. 0: none yet, one is given when the host joins the list.
  std::uint64_t id = 0;
  // The last certificate notice given; the loop sets it, the file keeps it,
  // so that a restart does not give it again.
  CertificateNotice cert_notified = CertificateNotice::None;

  bool operator==(const WatchTarget&) const = default;
};

}  // namespace selvaro
