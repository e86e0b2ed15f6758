// Opening a URL in the user's default browser through xdg-open.
#pragma once

#include <asio/any_io_executor.hpp>
#include <string>

namespace selvaro {

// Hands `url` to xdg-open and returns at once; the child is reaped later by a
// task on `executor`. The outcome is not examined.
void open_url(const asio::any_io_executor& executor, const std::string& url);

}  // namespace selvaro
