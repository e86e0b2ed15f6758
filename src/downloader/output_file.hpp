// The download's target file. The body is written under a temporary name
// beside the target and takes the target's name only once it is complete,
// so that a failed or cancelled download never destroys an existing file of
// that name and never leaves a fragment under it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/unique_fd.hpp"

namespace selvaro {

class OutputFile {
 public:
  // Checks that `path` may be replaced (absent, or a writable regular file),
  // then creates the temporary file beside it exclusively ("<name>.part", or
  // "<name>.<n>.part" when that is taken), mode 0666 before the umask. On
  // failure returns null and sets `error_number`.
  static std::optional<OutputFile> create(const std::string& path, int& error_number);

  // The temporary file of a download that may be taken up again,
  // "<name>.part", and its notes, always the part's name and ".meta". Both
  // stay within the file system's name limit with room for the notes' own
  // temporary file; a name too long for that is cut and carries a short
  // digest of the whole name, so that two long names never share a part.
  static std::string part_path(const std::string& path);
  static std::string meta_path(const std::string& path);

  enum class PartOpen {
    Fresh,    // nothing may lie at the part's name: created exclusively
    Append,   // the kept part, appended to
    Restart,  // the kept part emptied, or created exclusively when it is gone
  };
  struct OpenedPart;  // below: it holds an OutputFile
  // Opens part_path(path), after the same check as create. Never through a
  // symbolic link, and a kept part only when it is a regular file of this
  // user, as seen on the opened file itself.
  static OpenedPart open_part(const std::string& path, PartOpen how);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Closes the file; removes the temporary file (and its notes) unless it
  // was committed or kept.
  ~OutputFile();

  // Writes all of `bytes`; false when a write fails or accepts nothing.
  // Every few MiB the disk is set to work on what came so far, so that the
  // final flush finds little left to write.
  bool write_all(std::string_view bytes);

  enum class CommitStep { Flush, Rename };
  struct CommitFailure {
    CommitStep step;
    int error_number;
  };
  // Flushes the data to the disk and gives the file the target's name,
  // replacing a file of that name, then flushes the folder so that the new
  // name survives a crash as well. Nothing on success.
  std::optional<CommitFailure> commit();

  // Notes where the file came from (the extended attribute
  // user.xdg.origin.url); the name carries it along. A file system without
  // extended attributes simply does not keep it.
  void set_origin(const std::string& url);

  // Closes the file and leaves the temporary file where it is, so that a
  // stopped download can be looked at or taken up again.
  void keep();

  // Hands the file's first `length` bytes to `take`, piece by piece, read
  // from the open file (a part opened to append); false when fewer came.
  bool read_start(std::uint64_t length, const std::function<void(std::string_view)>& take) const;

  const std::string& temporary_path() const { return temporary_path_; }

 private:
  OutputFile(UniqueFd fd, std::string path, std::string temporary_path, std::uint64_t size = 0)
      : fd_(std::move(fd)),
        path_(std::move(path)),
        temporary_path_(std::move(temporary_path)),
        written_(size),
        handed_to_disk_(size) {}
  void discard();
  void start_writeback();

  UniqueFd fd_;
  std::string path_;
  std::string temporary_path_;        // empty once committed, kept or moved from
  std::string meta_path_;             // removed with the temporary file, or after the commit
  std::uint64_t written_ = 0;         // the file's length
  std::uint64_t handed_to_disk_ = 0;  // writeback started up to here
  std::uint64_t waited_to_ = 0;       // on the disk up to here
};

struct OutputFile::OpenedPart {
  std::optional<OutputFile> file;
  std::uint64_t kept = 0;   // the part's length when opened
  int error_number = 0;     // why there is no file
  bool in_the_way = false;  // no file: something not this user's plain file lies there
};

}  // namespace selvaro
