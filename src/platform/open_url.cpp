#include "platform/open_url.hpp"

#include "platform/process.hpp"

namespace selvaro {

void open_url(const asio::any_io_executor& executor, const std::string& url) {
  // No shell: the URL stays one argument whatever it holds. xdg-open may wait
  // for the browser to exit; the reaping task waits on the runtime, never on
  // the GUI thread.
  start_program(executor, {"xdg-open", url});
}

}  // namespace selvaro
