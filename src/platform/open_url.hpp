// Helper programs started without a shell, and opening a URL in the user's
// default browser through xdg-open.
#pragma once

#include <sys/types.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

namespace selvaro {

// Starts argv[0] (searched on PATH) with the argument vector `argv`, without a
// shell. Stdin and stderr are /dev/null; stdout is `stdout_fd`, or /dev/null
// when it is -1. The child's pid, or nothing when it could not be started.
std::optional<pid_t> spawn_program(const std::vector<std::string>& argv, int stdout_fd = -1);

// Waits until the child `pid` has ended and reaps it, without holding a
// thread meanwhile. Its exit status, 128 + signal number when it was killed,
// or -1 when it could not be waited for.
asio::awaitable<int> wait_for_exit(pid_t pid);

// Hands `url` to xdg-open and returns at once; the child is reaped later by a
// task on `executor`. The outcome is not examined.
void open_url(const asio::any_io_executor& executor, const std::string& url);

}  // namespace selvaro
