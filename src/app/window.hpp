#pragma once

#include <string>

namespace selvaro {

class Runtime;

// Opens the window, runs the event loop on the calling thread until the user
// closes it. Returns an empty string on success, else the toolkit's error.
std::string run_window(Runtime& runtime);

}  // namespace selvaro
