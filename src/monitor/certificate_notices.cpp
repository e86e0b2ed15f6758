#include "monitor/certificate_notices.hpp"

#include <ctime>

#include "monitor/check_kinds.hpp"

namespace selvaro {
namespace {

constexpr std::int64_t kCertificateDayMs = std::int64_t{86'400'000};
// The stages after the warning days: a week and a day before the end.
constexpr std::int64_t kCertificateWeekDays = 7;
constexpr std::int64_t kCertificateLastDays = 1;

std::string certificate_days_text(std::int64_t days) {
  if (days < 1) return "weniger als einem Tag";
  if (days == 1) return "1 Tag";
  return std::to_string(days) + " Tagen";
}

std::string certificate_notice_body(const MonitoredHost& host, const LeafCertificate& certificate,
                                    CertificateNotice stage, std::int64_t now_ms) {
  std::string body = "Das Zertifikat von ";
  body += host.name;
  body += " (";
  body += alert_address(host);
  body += ") ";
  const std::string date = certificate_date_text(certificate.not_after);
  if (stage == CertificateNotice::Expired) {
    body += "ist am ";
    body += date;
    body += " abgelaufen.";
    return body;
  }
  body += "läuft in ";
  body += certificate_days_text(certificate_days_left(certificate, now_ms));
  body += " ab (am ";
  body += date;
  body += ").";
  return body;
}

}  // namespace

std::int64_t certificate_days_left(const LeafCertificate& certificate, std::int64_t now_ms) {
  const std::int64_t left = certificate.not_after * 1000 - now_ms;
  return left >= 0 ? left / kCertificateDayMs
                   : -((-left + kCertificateDayMs - 1) / kCertificateDayMs);
}

CertificateNotice certificate_stage(const LeafCertificate& certificate, int warn_days,
                                    std::int64_t now_ms) {
  if (certificate.not_after * 1000 <= now_ms) return CertificateNotice::Expired;
  const std::int64_t days = certificate_days_left(certificate, now_ms);
  // The later stages only within the warning days: a host warned from
  // 3 days on is not told at 7.
  if (days >= warn_days) return CertificateNotice::None;
  if (days <= kCertificateLastDays) return CertificateNotice::Day;
  if (days <= kCertificateWeekDays) return CertificateNotice::Week;
  return CertificateNotice::Warned;
}

std::optional<CertificateNoticeText> note_certificate(MonitoredHost& host,
                                                      const std::optional<LeafCertificate>& seen,
                                                      std::int64_t now_ms) {
  if (!seen) return std::nullopt;
  host.certificate = seen;
  const CertificateNotice stage = certificate_stage(*seen, host.check.cert_warn_days, now_ms);
  // A stage below the one told (a renewed certificate, or a later one
  // closer to its end again) is taken without a word: the next stage is
  // told when it comes.
  if (stage <= host.cert_notified) {
    host.cert_notified = stage;
    return std::nullopt;
  }
  host.cert_notified = stage;
  return CertificateNoticeText{
      stage == CertificateNotice::Expired ? kCertificateExpiredSummary : kCertificateSoonSummary,
      certificate_notice_body(host, *seen, stage, now_ms)};
}

std::string certificate_date_text(std::int64_t not_after) {
  const auto t = static_cast<std::time_t>(not_after);
  std::tm local{};
  localtime_r(&t, &local);
  char text[16];
  std::strftime(text, sizeof text, "%d.%m.%Y", &local);
  return text;
}

}  // namespace selvaro
