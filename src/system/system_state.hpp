// The system tab's state: where the figures come from and the last reading.
#pragma once

#include <utility>

#include "core/shared.hpp"
#include "platform/system_info.hpp"

namespace selvaro {

struct SystemState {
  // Reads the figures once, so that the first frame has them.
  explicit SystemState(SystemSource source = {}) : system_source(std::move(source)) {
    SystemSnapshot snapshot;
    snapshot.refresh(system_source);
    system_info = make_shared_value(std::move(snapshot));
  }

  SystemSource system_source;  // GUI thread only
  Shared<SystemSnapshot> system_info;
};

}  // namespace selvaro
