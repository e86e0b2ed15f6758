// Writing a whole buffer to a descriptor.
#pragma once

#include <string_view>
#include <system_error>

namespace selvaro {

// Writes every byte of `bytes` to `fd`, again after a short write or EINTR.
// The error of the write that failed; io_error when one wrote nothing.
std::error_code write_all(int fd, std::string_view bytes);

}  // namespace selvaro
