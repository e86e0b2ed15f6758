// The recent check results of a watched host.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace selvaro {

// The last results of a host, each a latency or null for a check without
// answer. Kept in microseconds: on a LAN every answer takes "0 ms", and only
// the finer figure shows how they differ. A fixed ring, so that copying a
// host list costs no allocation.
class LatencyHistory {
 public:
  using Entry = std::optional<std::chrono::microseconds>;
  static constexpr std::size_t kCapacity = 100;

  // Appends a result; once full, the oldest one is dropped.
  void push(Entry entry);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The i-th entry, oldest first; `i` below size().
  Entry operator[](std::size_t i) const { return ring_[(first_ + i) % kCapacity]; }
  std::vector<Entry> entries() const;

  // Equal when the entries are, wherever the ring starts.
  bool operator==(const LatencyHistory& other) const;

 private:
  std::array<Entry, kCapacity> ring_{};
  std::size_t first_ = 0;  // position of the oldest entry
  std::size_t size_ = 0;
};

struct LatencyStats {
  std::chrono::microseconds min{0};
  std::chrono::duration<double, std::micro> average{0.0};
  std::chrono::microseconds max{0};

  bool operator==(const LatencyStats&) const = default;
};

// Over the answered entries only; null when there are none.
std::optional<LatencyStats> latency_stats(const LatencyHistory& history);

// The entries as plot values in milliseconds, oldest first, NaN for the
// checks without answer: the plot leaves those out of its scale and draws a
// gap there.
std::vector<float> latency_series(const LatencyHistory& history);

// "Min: 0,08 ms · Mittel: 0,10 ms · Max: 0,13 ms": milliseconds with two
// decimals and a decimal comma, whatever the locale.
std::string latency_stats_text(const LatencyStats& stats);

}  // namespace selvaro
