// The download's target file. The body is written under a temporary name
// beside the target and takes the target's name only once it is complete,
// so that a failed or cancelled download never destroys an existing file of
// that name and never leaves a fragment under it.
#pragma once

#include <cstdint>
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
  // failure returns nothing and sets `error_number`.
  static std::optional<OutputFile> create(const std::string& path, int& error_number);

  // The temporary file of a download that may be taken up again:
  // "<name>.part" (the name shortened to fit), and its notes "<name>.part.meta".
  static std::string part_path(const std::string& path);
  static std::string meta_path(const std::string& path);
  // Opens part_path(path), after the same check as create: appending to what
  // it holds (`kept` tells how much), or emptied (created when absent). The
  // caller has made sure the file is this download's own.
  static std::optional<OutputFile> open_part(const std::string& path, bool append,
                                             std::uint64_t& kept, int& error_number);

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

}  // namespace selvaro
