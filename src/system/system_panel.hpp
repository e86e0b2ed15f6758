#pragma once

#include <cstdint>
#include <string>

namespace selvaro {

struct SystemState;

void draw_system_panel(SystemState& state);

// "{used} MB / {total} MB" with MB = 1,048,576 bytes, remainders dropped.
std::string memory_text(std::uint64_t total_bytes, std::uint64_t available_bytes);

}  // namespace selvaro
