// Environment variables set or removed for the life of an object, the old
// values put back afterwards. Create it before any thread of the test starts:
// the environment is not thread-safe.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace selvaro::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  // Sets `name` to `value`, or removes it when `value` is nothing.
  ScopedEnv(const std::string& name, const std::optional<std::string>& value) { set(name, value); }
  ~ScopedEnv() {
    // Newest first, so that a name changed twice ends at its first value.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }
  ScopedEnv(ScopedEnv&& other) noexcept : saved_(std::exchange(other.saved_, {})) {}
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ScopedEnv& operator=(ScopedEnv&&) = delete;

  void set(const std::string& name, const std::optional<std::string>& value) {
    const char* previous = std::getenv(name.c_str());
    saved_.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
    apply(name, value);
  }
  void unset(const std::string& name) { set(name, std::nullopt); }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Puts a folder first on PATH (or alone on it, without `keep_rest`).
class ScopedPath {
 public:
  explicit ScopedPath(const std::filesystem::path& first, bool keep_rest = true) {
    std::string value = first.string();
    if (const char* rest = std::getenv("PATH"); keep_rest && rest) value += std::string(":") + rest;
    env_.set("PATH", value);
  }

 private:
  ScopedEnv env_;
};

// No proxy variable: requests stay on loopback.
inline ScopedEnv without_proxies() {
  ScopedEnv env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"})
    env.unset(name);
  return env;
}

}  // namespace selvaro::testing
