// The notices about a web host's certificate nearing its end: one when it
// falls below the host's warning days, again at 7 and at 1 day, and one
// when it has ended; each once, until a renewed certificate starts afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/check_spec.hpp"
#include "monitor/monitored_host.hpp"

namespace selvaro {

inline constexpr std::string_view kCertificateSoonSummary = "Zertifikat läuft bald ab";
inline constexpr std::string_view kCertificateExpiredSummary = "Zertifikat abgelaufen";

// Whole days from `now_ms` (ms since the epoch) to the certificate's end,
// rounded down; negative once it has ended.
std::int64_t certificate_days_left(const LeafCertificate& certificate, std::int64_t now_ms);

// The notice a certificate calls for at `now_ms` with `warn_days`: None
// while it is at least that far from its end.
CertificateNotice certificate_stage(const LeafCertificate& certificate, int warn_days,
                                    std::int64_t now_ms);

struct CertificateNoticeText {
  std::string_view summary;
  std::string body;
};

// Takes the certificate a check saw into `host` (none seen: the last one
// stays, for the row) and moves host.cert_notified on; the notice to give
// when the certificate reached a stage not yet told.
std::optional<CertificateNoticeText> note_certificate(MonitoredHost& host,
                                                      const std::optional<LeafCertificate>& seen,
                                                      std::int64_t now_ms);

// "12.01.2027", local time.
std::string certificate_date_text(std::int64_t not_after);

}  // namespace selvaro
