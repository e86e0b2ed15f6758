#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <fstream>
#include <string>

#include "core/unique_fd.hpp"
#include "core/write_all.hpp"

namespace selvaro {
namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

}  // namespace

void sync_folder(const std::filesystem::path& folder) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

std::error_code replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                        mode_t mode, const std::function<void()>& before_rename) {
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // A hidden name beside the file, so that the rename stays on one file system.
  constexpr std::string_view kSuffix = ".tmp-XXXXXX";
  static_assert(1 + kSuffix.size() == kTemporaryNameExtra);
  std::string temp_name(1, '.');
  temp_name.append(path.filename().string()).append(kSuffix);
  std::string temp = (folder / temp_name).string();
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return last_error();
  std::error_code error;
  if (::fchmod(fd.get(), mode) != 0) error = last_error();
  if (!error) error = write_all(fd.get(), bytes);
  if (!error && ::fsync(fd.get()) != 0) error = last_error();
  // Closed here, checked: some file systems report a failed write only now.
  if (::close(fd.release()) != 0 && !error) error = last_error();
  if (!error) {
    if (before_rename) before_rename();
    if (::rename(temp.c_str(), path.c_str()) != 0) error = last_error();
  }
  if (error) {
    ::unlink(temp.c_str());
    return error;
  }
  sync_folder(folder);
  return {};
}

mode_t mode_under_umask(mode_t requested) {
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    try {
      mask = static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
    } catch (const std::exception&) {
    }
    break;
  }
  return requested & ~mask & 07777;
}

}  // namespace selvaro
