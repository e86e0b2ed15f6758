// Native file dialogs through the desktop portal (zenity as fallback).
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

namespace selvaro {

// Asks for a folder; blocks until the user answers. The path as raw bytes,
// nothing on cancel or when no dialog is available.
std::optional<std::string> pick_folder();

struct SaveDialog {
  std::string suggested_name;           // e.g. "scan_export.json"
  std::string filter_name;              // e.g. "JSON File"
  std::vector<std::string> extensions;  // without the dot, e.g. "json"
};

// Asks where to save, without a title, start folder or parent window; waits
// without holding a thread. The path as raw bytes exactly as chosen, nothing
// on cancel or when no dialog is available.
asio::awaitable<std::optional<std::string>> ask_save_path(SaveDialog dialog);

}  // namespace selvaro
