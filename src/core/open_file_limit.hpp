// The process's descriptor limit: raised once at start, read by jobs that
// hold many sockets at a time.
#pragma once

#include <cstddef>

namespace selvaro {

// Raises the soft RLIMIT_NOFILE to the hard limit; a failure leaves it as it
// was. Call once at start, before threads begin opening files.
void raise_open_file_limit();

// The soft RLIMIT_NOFILE, or a large number when it is unlimited.
std::size_t open_file_limit();

}  // namespace selvaro
