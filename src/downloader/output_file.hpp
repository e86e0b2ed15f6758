// The download's target file: created or truncated for writing, closed when
// the object goes away.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace selvaro {

class OutputFile {
 public:
  // Opens `path` write-only, created when absent (mode 0666 before the
  // umask) and truncated when present. On failure returns nothing and sets
  // `error_number`.
  static std::optional<OutputFile> create(const std::string& path, int& error_number);

  OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes all of `bytes`; false when a write fails or accepts nothing.
  bool write_all(std::string_view bytes);

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace selvaro
