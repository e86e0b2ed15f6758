// Native file dialogs through the desktop portal (zenity as fallback).
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <string>

namespace selvaro {

// Asks for a folder; blocks until the user answers. The path as raw bytes,
// nothing on cancel or when no dialog is available.
std::optional<std::string> pick_folder();

}  // namespace selvaro
