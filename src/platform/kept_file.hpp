// Files the program keeps between runs (the watch list, scan inventories):
// read without trusting what lies at the path, and set aside when damaged,
// never over an earlier damaged one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace selvaro {

struct KeptFileText {
  std::string text;
  int error = 0;        // errno of the failed step; ENOENT: no file
  std::string problem;  // instead of `error`: what the path holds if not a file
};

// Opens without blocking (a FIFO or a device in the file's place must not
// hold anything up) and reads only a regular file of at most `max_size`
// bytes (EFBIG beyond).
KeptFileText read_kept_file(const std::filesystem::path& path, std::size_t max_size);

struct SetAside {
  int error = 0;             // 0: renamed
  std::filesystem::path to;  // the name it now has
};
// Renames the file to "<name>.bad", or ".bad.2", ".bad.3", … when taken
// (each may hold something the user still wants); never replaces anything.
SetAside set_aside_file(const std::filesystem::path& path);

// The text of an errno value.
std::string errno_text(int error);

}  // namespace selvaro
