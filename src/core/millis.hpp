// Millisecond figures of the application.
#pragma once

#include <cstdint>

namespace selvaro {

// Millisecond figures are std::uint64_t: a steady-clock duration in whole
// milliseconds cannot exceed it, so a wider type would only carry zeros.
using Millis = std::uint64_t;

}  // namespace selvaro
