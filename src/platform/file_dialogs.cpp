#include "platform/file_dialogs.hpp"

#include <utility>

#include "platform/portal.hpp"
#include "platform/process.hpp"

namespace selvaro {
namespace {

// A path is short; a zenity that writes more is not answering a question.
constexpr std::size_t kMaxAnswer = std::size_t{64} * 1024;

// zenity prints the chosen path and a line feed, and exits 0; any other exit
// is a cancel (or no display). Waits on the runtime, not on a thread of it.
asio::awaitable<std::optional<std::string>> run_zenity(std::vector<std::string> argv) {
  auto result = co_await run_program(std::move(argv), kMaxAnswer);
  if (!result || result->exit_status != 0) co_return std::nullopt;  // not installed, or cancelled
  std::string out = std::move(result->output);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  if (out.empty()) co_return std::nullopt;
  co_return out;
}

}  // namespace

asio::awaitable<std::optional<std::string>> ask_folder() {
  portal::FileChooserRequest request;
  request.directory = true;
  portal::Answer answer = co_await portal::ask_async(std::move(request));
  switch (answer.outcome) {
    case portal::Outcome::Chosen:
      co_return std::move(answer.path);
    case portal::Outcome::Unavailable: {
      // Named first: a temporary inside the co_await operand is destroyed twice by GCC 12.
      std::vector<std::string> argv = {"zenity", "--file-selection", "--directory"};
      auto path = co_await run_zenity(std::move(argv));
      co_return path;
    }
    case portal::Outcome::Cancelled:
    case portal::Outcome::Failed:
      break;
  }
  co_return std::nullopt;
}

asio::awaitable<std::optional<SaveChoice>> ask_save_path(SaveDialog dialog) {
  portal::FileChooserRequest request;
  request.save = true;
  request.current_name = dialog.suggested_name;
  std::vector<std::string> zenity_filters;
  for (const auto& f : dialog.filters) {
    portal::FileFilter filter{f.name, {}};
    std::string zenity_filter = "--file-filter=" + f.name + " |";
    for (const auto& ext : f.extensions) {
      filter.globs.push_back("*." + ext);
      zenity_filter += " *." + ext;
    }
    request.filters.push_back(std::move(filter));
    zenity_filters.push_back(std::move(zenity_filter));
  }
  // Several filters: name the first as the one preselected.
  if (request.filters.size() > 1) request.current_filter = 0;

  portal::Answer answer = co_await portal::ask_async(std::move(request));
  switch (answer.outcome) {
    case portal::Outcome::Chosen:
      co_return SaveChoice{std::move(answer.path), std::move(answer.filter)};
    case portal::Outcome::Unavailable: {
      // zenity replaces an existing file without a word unless told to ask.
      std::vector<std::string> argv = {"zenity", "--file-selection", "--save",
                                       "--confirm-overwrite"};
      if (!dialog.suggested_name.empty()) argv.push_back("--filename=" + dialog.suggested_name);
      for (auto& f : zenity_filters) argv.push_back(std::move(f));
      auto path = co_await run_zenity(std::move(argv));
      if (!path) co_return std::nullopt;
      co_return SaveChoice{std::move(*path), std::nullopt};
    }
    case portal::Outcome::Cancelled:
    case portal::Outcome::Failed:
      break;
  }
  co_return std::nullopt;
}

}  // namespace selvaro
