// The system tab's state: where the figures come from and the last reading.
#pragma once

#include <utility>

#include "core/shared.hpp"
#include "platform/system_info.hpp"

namespace selvaro {

struct SystemState {
  // Reads the figures once, so that the first frame has them.
  explicit SystemState(SystemSource from = {}) : source(std::move(from)) {
    SystemSnapshot snapshot;
    snapshot.refresh(source);
    info = make_shared_value(std::move(snapshot));
  }

  SystemSource source;  // GUI thread only
  Shared<SystemSnapshot> info;
};

}  // namespace selvaro
