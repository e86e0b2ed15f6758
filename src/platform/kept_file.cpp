#include "platform/kept_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "core/unique_fd.hpp"

namespace selvaro {
namespace {

// ".bad", ".bad.2", …: how many names are tried before giving up.
constexpr int kMaxSetAside = 1000;

// Renames without replacing anything at `to`; EEXIST when something is there.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a second name, then the first one gone.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

}  // namespace

KeptFileText read_kept_file(const std::filesystem::path& path, std::size_t max_size) {
  KeptFileText result;
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    result.error = errno;
    return result;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    result.error = errno;
    return result;
  }
  if (S_ISDIR(st.st_mode)) {
    result.error = EISDIR;
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    result.problem = "keine reguläre Datei";
    return result;
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_size) {
    result.error = EFBIG;
    return result;
  }
  result.text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = errno;
      break;
    }
    if (n == 0) break;
    result.text.append(buf, static_cast<std::size_t>(n));
    if (result.text.size() > max_size) {
      result.error = EFBIG;
      break;
    }
  }
  return result;
}

SetAside set_aside_file(const std::filesystem::path& path) {
  SetAside result{EEXIST, {}};
  for (int n = 1; n <= kMaxSetAside && result.error == EEXIST; ++n) {
    result.to = path.string() + (n == 1 ? std::string(".bad") : ".bad." + std::to_string(n));
    result.error = rename_no_replace(path, result.to);
  }
  return result;
}

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

}  // namespace selvaro
