// The "ping/port" check: a few ICMP echoes, then a TCP connect to the host's
// port when none of them yields anything.
#pragma once

#include <asio/awaitable.hpp>
#include <string>

#include "monitor/check_kinds.hpp"

namespace selvaro {

// The time to the answer (the echoes' median) when the host answered; no
// answer when it did not or when the text is not an address (then nothing
// is sent); NoDescriptor when a probe could not be made for want of a
// descriptor and the other did not answer. The echoes' figures ride along.
asio::awaitable<CheckResult> check_ping_port(std::string ip, CheckSpec check_spec, Runtime& runtime,
                                             MonitorSettings settings);
// The same once the echoes were sent: the port when none answered.
asio::awaitable<CheckResult> ping_port_after_echoes(std::string ip, CheckSpec check_spec,
                                                    EchoSeries series, Runtime& runtime,
                                                    MonitorSettings settings);

void ping_port_to_json(const CheckSpec& check_spec, nlohmann::ordered_json& entry);
bool ping_port_from_json(const nlohmann::ordered_json& entry, CheckSpec& check_spec);

// Its row of check_kinds().
constexpr CheckKind ping_port_check() {
  return {kDefaultCheckKind, "Ping/Port", &ping_port_to_json,     &ping_port_from_json,
          &check_ping_port,  nullptr,     &ping_port_after_echoes};
}

}  // namespace selvaro
