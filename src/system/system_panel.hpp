#pragma once

#include <cstdint>
#include <string>

namespace selvaro {

class GuiApp;

void draw_system_panel(GuiApp& app);

// "{used} MB / {total} MB" with MB = 1,048,576 bytes, remainders dropped.
std::string memory_text(std::uint64_t total_bytes, std::uint64_t available_bytes);

}  // namespace selvaro
