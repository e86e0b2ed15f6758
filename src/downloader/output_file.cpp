#include "downloader/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace selvaro {

std::optional<OutputFile> OutputFile::create(const std::string& path, int& error_number) {
  // A path holding a NUL byte would silently name a different file.
  if (path.find('\0') != std::string::npos) {
    error_number = EINVAL;
    return std::nullopt;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error_number = errno;
    return std::nullopt;
  }
  return OutputFile(fd);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace selvaro
