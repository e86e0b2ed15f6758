#include "downloader/output_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <utility>

#include "core/utf8.hpp"
#include "core/write_all.hpp"
#include "downloader/sha256.hpp"
#include "platform/atomic_file.hpp"

namespace selvaro {
namespace {

// How many "<name>.<n>.part" names are tried when "<name>.part" is taken.
constexpr int kTemporaryNameTries = 100;
constexpr std::string_view kTemporarySuffix = ".part";
constexpr std::string_view kMetaSuffix = ".meta";
// The most of a name a kept part carries: room for ".part", the notes'
// ".meta" and the notes' own temporary file while they are replaced.
constexpr std::size_t kKeptNameRoom =
    NAME_MAX - kTemporarySuffix.size() - kMetaSuffix.size() - kTemporaryNameExtra;
// "~" and hex digits of the whole name's SHA-256 after a cut name.
constexpr std::size_t kDigestTagSize = 17;
// Writeback is started per this much of the body; the chunk before the
// newest is waited for, which keeps the unwritten part of the file small
// without making each write wait for the disk.
constexpr std::uint64_t kWritebackChunk = std::uint64_t{8} << 20;

// Whether an existing `path` may be replaced; 0 when it may (or is absent).
int replace_check(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  // A device, pipe or socket is never swapped for a plain file.
  if (!S_ISREG(info.st_mode)) return EEXIST;
  // A file the user may not write stays as it is, as it would if written in place.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

// Why `path` cannot be written, as an errno value; 0 when it can.
int path_problem(const std::string& path) {
  // A path holding a NUL byte would silently name a different file.
  if (path.find('\0') != std::string::npos) return EINVAL;
  return replace_check(path);
}

// "<name><tag>.part" beside `path`, the name shortened so that the whole
// stays within the file system's name limit.
std::string temporary_name(const std::string& path, const std::string& tag,
                           std::string_view suffix = kTemporarySuffix) {
  const auto slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t room = NAME_MAX - tag.size() - suffix.size();
  const std::size_t name_size = std::min(path.size() - name_start, room);
  std::string name = path.substr(0, name_start + name_size);
  name.append(tag).append(suffix);
  return name;
}

}  // namespace

std::optional<OutputFile> OutputFile::create(const std::string& path, int& error_number) {
  if (const int problem = path_problem(path); problem != 0) {
    error_number = problem;
    return std::nullopt;
  }
  for (int n = 1; n <= kTemporaryNameTries; ++n) {
    std::string tag;
    if (n > 1) tag.append(".").append(std::to_string(n));
    std::string temporary = temporary_name(path, tag);
    // Exclusive: a file of that name, whoever's it is, is never written into.
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd) return OutputFile(std::move(fd), path, std::move(temporary));
    if (errno != EEXIST) break;
  }
  error_number = errno;
  return std::nullopt;
}

std::string OutputFile::part_path(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  std::string part = path.substr(0, name_start);
  const std::string_view name = std::string_view(path).substr(name_start);
  if (name.size() <= kKeptNameRoom) {
    part.append(name);
  } else {
    // Cut on a character's first byte, so that the name stays readable.
    const std::size_t cut = utf8_cut(name, kKeptNameRoom - kDigestTagSize);
    Sha256 sum;
    sum.update(name);
    part.append(name.substr(0, cut)).append("~").append(sum.hex().substr(0, kDigestTagSize - 1));
  }
  return part.append(kTemporarySuffix);
}

std::string OutputFile::meta_path(const std::string& path) {
  return part_path(path).append(kMetaSuffix);
}

OutputFile::OpenedPart OutputFile::open_part(const std::string& path, PartOpen how) {
  OpenedPart opened;
  if (const int problem = path_problem(path); problem != 0) {
    opened.error_number = problem;
    return opened;
  }
  std::string temporary = part_path(path);
  UniqueFd fd;
  if (how != PartOpen::Append) {
    // Exclusive: whatever lies there, a link or somebody else's file, is never written through.
    fd = UniqueFd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd && errno == EEXIST && how == PartOpen::Fresh) {
      opened.in_the_way = true;
      opened.error_number = EEXIST;
      return opened;
    }
  }
  const bool created = static_cast<bool>(fd);
  if (!fd && (how == PartOpen::Append || errno == EEXIST)) {
    // The kept part. Read as well, for the sum of what it holds; never
    // waiting on a pipe planted in its place.
    const int flags =
        O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (how == PartOpen::Append ? O_APPEND : 0);
    fd = UniqueFd(::open(temporary.c_str(), flags));
    if (!fd && (errno == ELOOP || errno == ENXIO)) opened.in_the_way = true;
  }
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0) {
    opened.error_number = errno;
    return opened;
  }
  // Checked on the opened file: what the name pointed to a moment before does not count.
  if (!created && (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())) {
    opened.in_the_way = true;
    opened.error_number = EEXIST;
    return opened;
  }
  if (how == PartOpen::Restart && !created) {
    if (::ftruncate(fd.get(), 0) != 0) {
      opened.error_number = errno;
      return opened;
    }
    info.st_size = 0;
  }
  opened.kept = static_cast<std::uint64_t>(info.st_size);
  OutputFile file(std::move(fd), path, std::move(temporary), opened.kept);
  file.meta_path_ = meta_path(path);
  opened.file = std::move(file);
  return opened;
}

bool OutputFile::read_start(std::uint64_t length,
                            const std::function<void(std::string_view)>& take) const {
  std::string buffer(std::size_t{1} << 16, '\0');
  std::uint64_t done = 0;
  while (done < length) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
    const ssize_t n = ::pread(fd_.get(), buffer.data(), want, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      path_(std::move(other.path_)),
      temporary_path_(std::exchange(other.temporary_path_, {})),
      meta_path_(std::exchange(other.meta_path_, {})),
      written_(other.written_),
      handed_to_disk_(other.handed_to_disk_),
      waited_to_(other.waited_to_) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    temporary_path_ = std::exchange(other.temporary_path_, {});
    meta_path_ = std::exchange(other.meta_path_, {});
    written_ = other.written_;
    handed_to_disk_ = other.handed_to_disk_;
    waited_to_ = other.waited_to_;
  }
  return *this;
}

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::discard() {
  fd_.reset();
  if (!temporary_path_.empty()) ::unlink(std::exchange(temporary_path_, {}).c_str());
  if (!meta_path_.empty()) ::unlink(std::exchange(meta_path_, {}).c_str());
}

void OutputFile::set_origin(const std::string& url) {
  // Best effort: the download is complete without it.
  [[maybe_unused]] const int rc =
      ::fsetxattr(fd_.get(), "user.xdg.origin.url", url.data(), url.size(), 0);
}

void OutputFile::keep() {
  fd_.reset();
  temporary_path_.clear();
  meta_path_.clear();
}

bool OutputFile::write_all(std::string_view bytes) {
  if (selvaro::write_all(fd_.get(), bytes)) return false;
  written_ += bytes.size();
  if (written_ - handed_to_disk_ >= kWritebackChunk) start_writeback();
  return true;
}

void OutputFile::start_writeback() {
  // Only hints: a file system without them is flushed whole at the commit.
  const auto range = [](std::uint64_t from, std::uint64_t to) {
    return std::pair{static_cast<off_t>(from), static_cast<off_t>(to - from)};
  };
  if (handed_to_disk_ > waited_to_) {
    const auto [from, length] = range(waited_to_, handed_to_disk_);
    [[maybe_unused]] const int waited = ::sync_file_range(
        fd_.get(), from, length,
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    waited_to_ = handed_to_disk_;
  }
  const auto [from, length] = range(handed_to_disk_, written_);
  [[maybe_unused]] const int started =
      ::sync_file_range(fd_.get(), from, length, SYNC_FILE_RANGE_WRITE);
  handed_to_disk_ = written_;
}

std::optional<OutputFile::CommitFailure> OutputFile::commit() {
  // On the disk before it carries the name: after a crash the name holds
  // either the old file or the whole new one.
  if (::fsync(fd_.get()) != 0) return CommitFailure{CommitStep::Flush, errno};
  // Some file systems report a failed write only when the file is closed.
  if (::close(fd_.release()) != 0) return CommitFailure{CommitStep::Flush, errno};
  if (::rename(temporary_path_.c_str(), path_.c_str()) != 0)
    return CommitFailure{CommitStep::Rename, errno};
  temporary_path_.clear();
  // The notes served their purpose; a stale one would only be ignored.
  if (!meta_path_.empty()) ::unlink(std::exchange(meta_path_, {}).c_str());
  // The new name on the disk too, not only the data.
  const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
  return std::nullopt;
}

}  // namespace selvaro
