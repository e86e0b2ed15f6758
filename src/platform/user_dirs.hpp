#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace selvaro {

// The user's standard download folder (XDG_DOWNLOAD_DIR in user-dirs.dirs),
// as raw path bytes; null when none is configured.
// `config_home` is $XDG_CONFIG_HOME or $HOME/.config, `home` is $HOME.
std::optional<std::string> xdg_download_dir(const std::filesystem::path& config_home,
                                            const std::string& home);

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else $HOME/.config; null when neither is known.
std::optional<std::filesystem::path> config_home_from_env();

// The user's folder for state kept between runs (histories, logs):
// $XDG_STATE_HOME when it is an absolute path, else $HOME/.local/state;
// null when neither is known.
std::optional<std::filesystem::path> state_home_from_env();

// The same, with the locations taken from the environment.
std::optional<std::string> xdg_download_dir_from_env();

// Parses the content of a user-dirs.dirs file for one key.
std::optional<std::string> user_dirs_value(const std::string& content, const std::string& key,
                                           const std::string& home);

}  // namespace selvaro
