// Replacing a file's whole content so that a reader, or the next start after
// a crash, finds either the old content or the new one, never a mix.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

namespace selvaro {

// Writes `bytes` to a new temporary file beside `path` (with `mode`, the
// umask does not widen it), flushes it to disk and renames it over `path`.
// On failure `path` is untouched and the temporary file removed. An empty
// error code means success. `before_rename` runs between the write and the
// rename (tests end the process there).
// The temporary file of replace_file_atomically is named "." + the file's
// name + ".tmp-XXXXXX": this many bytes longer than the file's own name.
inline constexpr std::size_t kTemporaryNameExtra = 12;

std::error_code replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                        mode_t mode,
                                        const std::function<void()>& before_rename = {});

// Flushes the folder's entries to disk, so that a rename in it survives a
// crash. Best effort: a folder that cannot be synced is no reason to report
// a failure, the renamed file is in place.
void sync_folder(const std::filesystem::path& folder);
// The permission bits open(O_CREAT) would give a new file asked for with
// `requested`: the process umask taken away. Read without changing the umask
// (which other threads may be creating files under); 022 when it cannot be
// read.
mode_t mode_under_umask(mode_t requested);

}  // namespace selvaro
