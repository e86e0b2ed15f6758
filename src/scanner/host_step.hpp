// The per-host steps of a scan, as a table: what a run does with each address,
// in the order it does it, and which of those a user can turn off.
#pragma once

#include <asio/awaitable.hpp>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace selvaro {

// One per row of host_steps(); the value is the row's bit in a StepSet.
enum class StepId : std::uint8_t {
  ReverseLookup,
  Echo,
  Ports,
  NeighbourFallback,
  DeviceNames,
  Services
};
inline constexpr std::size_t kStepCount = 6;

// When a step runs for a host: before its ports are probed, over the port
// list (reporting each open port), or after the ports.
enum class StepPhase : std::uint8_t { BeforePorts, PerOpenPort, AfterPorts };

// The steps a user turned on. Only steps with an option are looked up: the
// others always run.
class StepSet {
 public:
  StepSet() = default;
  StepSet(std::initializer_list<StepId> on) {
    for (const StepId id : on) set(id, true);
  }
  static StepSet all() {
    StepSet s;
    s.bits_.set();
    return s;
  }
  bool contains(StepId id) const { return bits_.test(static_cast<std::size_t>(id)); }
  void set(StepId id, bool on) { bits_.set(static_cast<std::size_t>(id), on); }
  bool operator==(const StepSet&) const = default;

 private:
  std::bitset<kStepCount> bits_;
};

// How a user turns a step off or on: a checkbox in the tab and a flag of
// selvaro-scan that turns the step off ("--no-icmp"), or on for a step that
// is off unless asked for ("--services").
struct StepOption {
  const char* checkbox = nullptr;  // the tab's label
  const char* flag = nullptr;      // e.g. "--no-icmp"
  const char* help = nullptr;      // the flag's line in the usage text
  // Place among the options in the tab and in the usage text, which list
  // them in an order of their own (not that of the traffic).
  int shown_at = 0;
  // Off unless the user turns it on: its flag turns it on.
  bool off_by_default = false;
};

// What one host's steps share (its address, hardware address, name, the
// answers of its probes); see host_probe.hpp.
struct HostProbe;

struct HostStep {
  StepId id;
  const char* label;  // what the step does, in plain words
  StepPhase phase;
  asio::awaitable<void> (*run)(HostProbe&);
  // Null: the step always runs.
  const StepOption* option = nullptr;
};

// Every step in the order a host goes through them (phase by phase, and the
// order of the traffic within a phase).
std::span<const HostStep> host_steps();

// The steps with an option, in the order the tab and the usage text show them.
std::span<const HostStep* const> optional_steps();

// The option's name in files kept between runs: its flag without the dashes
// and "no-" ("icmp", "services"), as stable as the flag.
std::string_view option_key(const StepOption& option);

// Every step on but those that are off by default: what a new tab and a
// plain selvaro-scan run.
StepSet default_steps();

}  // namespace selvaro
