// How often a watched host answered: counted per check, so that time in
// which nothing was checked (the program or the loop not running) counts
// neither as up nor as down.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace selvaro {

class LatencyHistory;

struct AvailabilityCounts {
  static constexpr std::size_t kHours = 24;
  struct Hour {
    std::int64_t hour = -1;  // hours since the epoch; -1: unused
    std::uint32_t answered = 0;
    std::uint32_t checked = 0;

    bool operator==(const Hour&) const = default;
  };

  std::int64_t since_ms = 0;  // the first check, ms since the epoch; 0: none yet
  std::uint64_t answered = 0;
  std::uint64_t checked = 0;
  // The checks of the last hours, each in the slot of its hour modulo kHours.
  std::array<Hour, kHours> hours{};

  void record(std::int64_t now_ms, bool was_answered);
  // The share answered over the last 24 hours (the current hour and the 23
  // before it); null when there was no check in that time.
  std::optional<double> last_day(std::int64_t now_ms) const;
  // The share answered since the first check; null before it.
  std::optional<double> overall() const;

  bool operator==(const AvailabilityCounts&) const = default;
};

// The share of checks without answer among the kept ones; null when none is kept.
std::optional<double> loss_share(const LatencyHistory& history);

// Which way a share is rounded to a tenth of a percent: an availability
// down, so that "100,0 %" means no check failed; a loss up, so that "0,0 %"
// means none was lost.
enum class Rounding : std::uint8_t { Down, Up };

// `share` (0 to 1) as "99,9 %", one decimal after a decimal comma, rounded as
// asked, written at `first` without allocating; returns the end. At most
// 7 chars ("100,0 %").
char* put_percent(char* first, char* last, double share, Rounding rounding);

// "99,9 %" rounded down; "—" for nothing.
std::string availability_text(std::optional<double> share);
// "0,1 %" rounded up; "—" for nothing.
std::string loss_text(std::optional<double> share);

// `value` with `decimals` places after a German decimal comma, whatever the
// locale, written at `first` without allocating; returns the end.
char* put_decimal(char* first, char* last, double value, int decimals);

// "12 min 5 s", "3 h 4 min", "2 d 5 h": the two largest units, for an outage's length.
std::string duration_text(std::int64_t ms);

}  // namespace selvaro
