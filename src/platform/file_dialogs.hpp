// Native file dialogs through the desktop portal (zenity as fallback).
#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

namespace selvaro {

// Asks for a folder, without a title, start folder or parent window; waits
// without holding a thread. The path as raw bytes, null on cancel or when
// no dialog is available.
asio::awaitable<std::optional<std::string>> ask_folder();

struct SaveFilter {
  std::string name;                     // e.g. "JSON File"
  std::vector<std::string> extensions;  // without the dot, e.g. "json"
};

struct SaveDialog {
  std::string suggested_name;       // e.g. "scan_export.json"
  std::vector<SaveFilter> filters;  // in the dialog's order; the first is preselected
};

struct SaveChoice {
  std::string path;  // raw bytes, exactly as chosen
  // The name of the filter selected when the user confirmed, when the
  // dialog tells (the portal does, zenity does not).
  std::optional<std::string> filter;
};

// Asks where to save, without a title, start folder or parent window; waits
// without holding a thread. Nothing on cancel or when no dialog is available.
asio::awaitable<std::optional<SaveChoice>> ask_save_path(SaveDialog dialog);

}  // namespace selvaro
