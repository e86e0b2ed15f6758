// How a watched host is checked: the kind of check and its fields, and what
// one check found.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/echo_series.hpp"

namespace selvaro {

inline constexpr std::uint16_t kDefaultMonitorPort = 80;
// The kind every list had before kinds were kept: an echo, then a TCP port.
inline constexpr std::string_view kDefaultCheckKind = "ping_port";
// The statuses a web check passes with unless told otherwise.
inline constexpr std::string_view kDefaultExpectStatus = "200-399";
// Days before a certificate's end that a web check warns from.
inline constexpr int kDefaultCertWarnDays = 14;
inline constexpr int kMaxCertWarnDays = 365;

// One host's check. The fields are shared by the kinds; each kind reads the
// ones it needs (ping/port: `port`) and leaves the others as they are.
struct CheckSpec {
  std::string kind{kDefaultCheckKind};  // an id of check_kinds()
  std::uint16_t port = kDefaultMonitorPort;
  // A kind's text beyond the address (a path, a name to ask for); empty when
  // the kind needs none.
  std::string target{};
  // The web check's: the statuses it passes with ("200-399", "200,204"), a
  // word the body must hold, or must not hold when `keyword_absent`.
  std::string expect_status{kDefaultExpectStatus};
  std::string keyword{};
  bool keyword_absent = false;
  // An https check's: the days before the certificate's end it warns from,
  // and the SHA-256 fingerprint of the one certificate it trusts in place
  // of a verified chain ("AB:CD:…"); empty: the chain is verified.
  int cert_warn_days = kDefaultCertWarnDays;
  std::string pin_sha256{};

  auto operator<=>(const CheckSpec&) const = default;
};

// The add row's fields as typed: a port outside 1–65535 is refused when the
// host is added, not cut to size while typing.
struct CheckInput {
  std::string kind{kDefaultCheckKind};
  int port = kDefaultMonitorPort;
  std::string target{};
  std::string expect_status{kDefaultExpectStatus};
  std::string keyword{};
  bool keyword_absent = false;
  int cert_warn_days = kDefaultCertWarnDays;
  // The switch for a certificate of one's own, and the fingerprint it is
  // pinned to: typed, or read from the server by the add row's button.
  bool pin_certificate = false;
  std::string pin_sha256{};
  // The button asked for the server's fingerprint (the panel starts the
  // read), and what the last read said, for the add row to show.
  bool read_pin = false;
  std::string pin_note{};
};

// "AB:CD:…" (32 pairs, upper case) from a fingerprint as typed or copied:
// upper or lower case, with colons, blanks or nothing between the pairs;
// null for anything else.
std::optional<std::string> canonical_fingerprint(std::string_view text);

// The check the inputs describe; null when a field is out of range, or the
// switch is set without a usable fingerprint (verification is never off
// without a pin).
std::optional<CheckSpec> check_spec_of(const CheckInput& input);

// Why a check found what it found, as data: the texts are made where they
// are shown.
struct CheckReason {
  enum class Code : std::uint8_t {
    Answered,      // the host answered as the kind expects
    NoAnswer,      // nothing came back in time, or the connection was refused
    NotAnAddress,  // the text is no address: nothing was sent
    NoDescriptor,  // no socket could be made: no check at all, the state stays
    BadStatus,     // a service answered, but with a failing status (`status`)
    UnknownKind,   // the list names a kind this program does not know
    // The web check's failures beyond BadStatus.
    KeywordMissing,      // the body lacks the word it must hold
    KeywordFound,        // the body holds the word it must not
    CertificateInvalid,  // TLS verification failed (`detail`: why)
    Timeout,             // no whole answer within `status` seconds
    NoConnection,        // the connection could not be made
    TooManyRedirects,    // more redirects than the check follows
    RedirectRefused,     // a redirect to a scheme other than http/https
  };
  Code code = Code::NoAnswer;
  // With BadStatus: the number the service answered with; with Answered by a
  // web check: its HTTP status; with Timeout: the limit in seconds.
  int status = 0;
  std::string detail{};  // with CertificateInvalid: the TLS library's reason

  bool operator==(const CheckReason&) const = default;
};

// The certificate a TLS server presented for the checked URL.
struct LeafCertificate {
  std::int64_t not_after = 0;  // seconds since the epoch
  std::string sha256;          // of its DER form, "AB:CD:…"

  bool operator==(const LeafCertificate&) const = default;
};

struct CheckResult {
  // The time to the answer when the host passed the check.
  std::optional<std::chrono::microseconds> latency;
  CheckReason reason{};
  // An https check's server certificate, whether or not it was trusted;
  // null when no handshake got that far.
  std::optional<LeafCertificate> certificate{};
  // The echoes a ping check sent this cycle; null for kinds without echoes
  // and where no echo could be sent.
  std::optional<EchoSummary> echoes{};

  // The check could not be made: it counts neither way.
  bool no_check() const { return reason.code == CheckReason::Code::NoDescriptor; }
  bool operator==(const CheckResult&) const = default;
};

// A short text for an alert, empty where the plain alert says it all
// (ping/port's reasons): "Status 503", "Schlüsselwort fehlt".
std::string reason_text(const CheckReason& reason);

// The text a row's tooltip gives for a failed check: as reason_text, but a
// failing status reads "HTTP 502".
std::string failure_text(const CheckReason& reason);

}  // namespace selvaro
