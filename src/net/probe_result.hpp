// What one probe of a host found, told apart from a probe that could not be
// made at all.
#pragma once

#include <cerrno>
#include <chrono>
#include <optional>

namespace selvaro {

struct ProbeResult {
  // The time until the host answered; null when it did not.
  std::optional<std::chrono::microseconds> answer;
  // The probe was not made: the process (EMFILE) or the system (ENFILE) had
  // no descriptor left for its socket. That says nothing about the host: the
  // caller waits for one or reports its own error, never "no answer".
  bool no_descriptor = false;

  static ProbeResult out_of_descriptors() { return {std::nullopt, true}; }
  bool operator==(const ProbeResult&) const = default;
};

// Whether a failed socket() or accept() ran out of descriptors.
inline bool descriptors_exhausted(int error) {
  return error == EMFILE || error == ENFILE;
}

}  // namespace selvaro
