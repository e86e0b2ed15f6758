#include "platform/file_dialogs.hpp"

namespace selvaro {

std::optional<std::string> pick_folder() {
  return std::nullopt;
}

}  // namespace selvaro
