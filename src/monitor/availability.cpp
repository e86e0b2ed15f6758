#include "monitor/availability.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "monitor/latency_history.hpp"

namespace selvaro {
namespace {

constexpr std::int64_t kHourMs = 3'600'000;

std::int64_t hour_of(std::int64_t ms) {
  return ms >= 0 ? ms / kHourMs : 0;
}

std::string share_text(std::optional<double> share, Rounding rounding) {
  if (!share) return "—";
  char text[16];
  return {text, put_percent(text, text + sizeof text, *share, rounding)};
}

}  // namespace

void AvailabilityCounts::record(std::int64_t now_ms, bool was_answered) {
  if (since_ms == 0) since_ms = now_ms;
  ++checked;
  if (was_answered) ++answered;
  const std::int64_t hour = hour_of(now_ms);
  Hour& slot = hours[static_cast<std::size_t>(hour) % kHours];
  if (slot.hour != hour) slot = Hour{hour, 0, 0};
  ++slot.checked;
  if (was_answered) ++slot.answered;
}

std::optional<double> AvailabilityCounts::last_day(std::int64_t now_ms) const {
  const std::int64_t now_hour = hour_of(now_ms);
  std::uint64_t yes = 0, all = 0;
  for (const Hour& slot : hours) {
    if (slot.hour < 0 || slot.hour > now_hour || now_hour - slot.hour >= std::int64_t{kHours})
      continue;
    yes += slot.answered;
    all += slot.checked;
  }
  if (all == 0) return std::nullopt;
  return static_cast<double>(yes) / static_cast<double>(all);
}

std::optional<double> AvailabilityCounts::overall() const {
  if (checked == 0) return std::nullopt;
  return static_cast<double>(answered) / static_cast<double>(checked);
}

std::optional<double> loss_share(const LatencyHistory& history) {
  if (history.empty()) return std::nullopt;
  std::size_t lost = 0;
  for (std::size_t i = 0; i < history.size(); ++i) lost += history[i] ? 0 : 1;
  return static_cast<double>(lost) / static_cast<double>(history.size());
}

char* put_percent(char* first, char* last, double share, Rounding rounding) {
  // In tenths of a percent. The share is a quotient of counts: the slack only
  // absorbs the error of the division and the product (a tenth of a percent
  // lies far further off for any count this program reaches), so 7/10 stays
  // 70,0 and 9996/10000 becomes 99,9.
  constexpr double kSlack = 1e-9;
  const double tenths = std::clamp(share, 0.0, 1.0) * 1000.0;
  const auto whole = static_cast<std::int64_t>(
      rounding == Rounding::Down ? std::floor(tenths + kSlack) : std::ceil(tenths - kSlack));
  char* p = std::to_chars(first, last, whole / 10).ptr;
  if (last - p < 4) return p;
  *p++ = ',';
  *p++ = static_cast<char>('0' + whole % 10);
  *p++ = ' ';
  *p++ = '%';
  return p;
}

std::string availability_text(std::optional<double> share) {
  return share_text(share, Rounding::Down);
}

std::string loss_text(std::optional<double> share) {
  return share_text(share, Rounding::Up);
}

char* put_decimal(char* first, char* last, double value, int decimals) {
  // to_chars ignores the locale, unlike printf's %f.
  char* const end = std::to_chars(first, last, value, std::chars_format::fixed, decimals).ptr;
  std::replace(first, end, '.', ',');
  return end;
}

std::string duration_text(std::int64_t ms) {
  const std::int64_t s = ms < 0 ? 0 : ms / 1000;
  const std::int64_t d = s / 86400, h = s / 3600 % 24, m = s / 60 % 60, sec = s % 60;
  // Appended piece by piece: GCC 12 warns wrongly on chained string sums here.
  const auto two = [](std::int64_t a, const char* ua, std::int64_t b, const char* ub) {
    std::string out = std::to_string(a);
    out.append(" ").append(ua);
    if (b != 0) out.append(" ").append(std::to_string(b)).append(" ").append(ub);
    return out;
  };
  if (d > 0) return two(d, "d", h, "h");
  if (h > 0) return two(h, "h", m, "min");
  if (m > 0) return two(m, "min", sec, "s");
  return std::to_string(sec).append(" s");
}

}  // namespace selvaro
