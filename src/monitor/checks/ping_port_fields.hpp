// The add row's field of the "ping/port" check: the TCP port.
#pragma once

#include "monitor/check_kind_fields.hpp"

namespace selvaro {

void draw_ping_port_fields(CheckInput& input);

constexpr CheckKindFields ping_port_fields() {
  return {kDefaultCheckKind, &draw_ping_port_fields};
}

}  // namespace selvaro
