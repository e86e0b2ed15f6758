// Small helpers for the scanner tab's tests: stub programs first on PATH and
// bounded waiting.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

namespace selvaro::testing {

// Puts a folder first on PATH for the life of the object. Create it before
// any thread of the test starts.
class ScopedPath {
 public:
  explicit ScopedPath(const std::filesystem::path& first, bool keep_rest = true) {
    if (const char* p = std::getenv("PATH")) previous_ = p;
    std::string value = first.string();
    if (keep_rest && previous_) value += ":" + *previous_;
    setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() {
    if (previous_)
      setenv("PATH", previous_->c_str(), 1);
    else
      unsetenv("PATH");
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Writes an executable shell script `name` into `dir`.
inline std::filesystem::path write_script(const TempDir& dir, const std::string& name,
                                          const std::string& body) {
  const auto path = dir.write(name, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// Polls `done` until it holds or `limit` has passed; `step` runs between polls.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                       const std::function<void()>& step = {}) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (step)
      step();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// "file://" URI of a local path, every byte outside the unreserved set and
// '/' percent-encoded (as GLib writes them).
inline std::string file_uri(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

}  // namespace selvaro::testing
