#include "platform/user_dirs.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace selvaro {

std::optional<std::string> user_dirs_value(const std::string& content, const std::string& key,
                                           const std::string& home) {
  std::istringstream in(content);
  std::string line;
  std::optional<std::string> found;
  while (std::getline(in, line)) {
    std::string_view l = line;
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (l.substr(0, key.size()) != key) continue;
    l.remove_prefix(key.size());
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (l.empty() || l.front() != '=') continue;
    l.remove_prefix(1);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    // The value is "…" with backslash escapes; an unquoted value is taken up to the line's end.
    std::string value;
    if (!l.empty() && l.front() == '"') {
      l.remove_prefix(1);
      bool closed = false;
      for (std::size_t i = 0; i < l.size(); ++i) {
        if (l[i] == '\\' && i + 1 < l.size()) {
          value += l[++i];
        } else if (l[i] == '"') {
          closed = true;
          break;
        } else {
          value += l[i];
        }
      }
      if (!closed) continue;
    } else {
      value = std::string(l);
      while (!value.empty() &&
             (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
        value.pop_back();
    }
    std::string path;
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      if (home.empty()) continue;
      path = home + value.substr(5);
    } else if (value.rfind("${HOME}", 0) == 0 && (value.size() == 7 || value[7] == '/')) {
      if (home.empty()) continue;
      path = home + value.substr(7);
    } else if (!value.empty() && value.front() == '/') {
      path = value;
    } else {
      continue;  // relative paths are not allowed in user-dirs.dirs
    }
    found = path;
  }
  return found;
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

std::optional<std::string> xdg_download_dir_from_env() {
  const char* home_env = std::getenv("HOME");
  const std::string home = home_env ? home_env : "";
  const auto config_home = config_home_from_env();
  if (!config_home) return std::nullopt;
  return xdg_download_dir(*config_home, home);
}

}  // namespace selvaro
