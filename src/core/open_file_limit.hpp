// The process's descriptor limit: raised once at start, read by jobs that
// hold many sockets at a time; the limit the program was started with is
// kept for the programs it starts.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <optional>

namespace selvaro {

// Raises the soft RLIMIT_NOFILE to the hard limit; a failure leaves it as it
// was. Call once at start, before threads begin opening files.
void raise_open_file_limit();

// The soft RLIMIT_NOFILE, or a large number when it is unlimited.
std::size_t open_file_limit();

// The soft RLIMIT_NOFILE this process was started with, when
// raise_open_file_limit() changed it; null otherwise. A child gets it back
// between fork and exec: a program that waits with select() breaks on a
// descriptor above 1024, which the raised limit lets it open.
std::optional<rlim_t> started_open_file_limit();

}  // namespace selvaro
