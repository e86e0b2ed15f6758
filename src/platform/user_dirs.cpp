#include "platform/user_dirs.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/key_value_file.hpp"

namespace selvaro {

namespace {

// A user-dirs.dirs value is an absolute path or one under $HOME.
std::optional<std::string> expand_home(const std::string& value, const std::string& home) {
  if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
    if (home.empty()) return std::nullopt;
    return home + value.substr(5);
  }
  if (value.rfind("${HOME}", 0) == 0 && (value.size() == 7 || value[7] == '/')) {
    if (home.empty()) return std::nullopt;
    return home + value.substr(7);
  }
  if (!value.empty() && value.front() == '/') return value;
  return std::nullopt;  // relative paths are not allowed in user-dirs.dirs
}

}  // namespace

std::optional<std::string> user_dirs_value(const std::string& content, const std::string& key,
                                           const std::string& home) {
  const KeyValueSyntax syntax{KeyValueSyntax::Quoting::DoubleQuotedOrRaw, true};
  const auto values = key_values(content, key, syntax);
  // The last usable assignment counts.
  for (auto it = values.rbegin(); it != values.rend(); ++it)
    if (auto path = expand_home(*it, home)) return path;
  return std::nullopt;
}

std::optional<std::string> xdg_download_dir(const std::filesystem::path& config_home,
                                            const std::string& home) {
  std::ifstream in(config_home / "user-dirs.dirs", std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return user_dirs_value(ss.str(), "XDG_DOWNLOAD_DIR", home);
}

std::optional<std::filesystem::path> config_home_from_env() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') return x;
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
    return std::filesystem::path(home) / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> state_home_from_env() {
  if (const char* x = std::getenv("XDG_STATE_HOME"); x && x[0] == '/') return x;
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
    return std::filesystem::path(home) / ".local" / "state";
  return std::nullopt;
}

std::optional<std::string> xdg_download_dir_from_env() {
  const char* home_env = std::getenv("HOME");
  const std::string home = home_env ? home_env : "";
  const auto config_home = config_home_from_env();
  if (!config_home) return std::nullopt;
  return xdg_download_dir(*config_home, home);
}

}  // namespace selvaro
