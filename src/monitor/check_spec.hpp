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
};

// The check the inputs describe; null when a field is out of range.
inline std::optional<CheckSpec> check_spec_of(const CheckInput& input) {
  if (input.port < 1 || input.port > 65535) return std::nullopt;
  return CheckSpec{input.kind,    static_cast<std::uint16_t>(input.port),
                   input.target,  input.expect_status,
                   input.keyword, input.keyword_absent};
}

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

struct CheckResult {
  // The time to the answer when the host passed the check.
  std::optional<std::chrono::microseconds> latency;
  CheckReason reason{};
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
