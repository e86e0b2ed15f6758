#include "platform/file_dialogs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <utility>

#include "platform/open_url.hpp"
#include "platform/portal.hpp"

namespace selvaro {
namespace {

// The owned end of a pipe.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  Fd read;
  Fd write;
};

std::optional<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// zenity prints the chosen path and a line feed, and exits 0; any other exit
// is a cancel (or no display).
std::optional<std::string> zenity_answer(int exit_status, std::string out) {
  if (exit_status != 0) return std::nullopt;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  if (out.empty()) return std::nullopt;
  return out;
}

constexpr std::size_t kMaxAnswer = 64 * 1024;

asio::awaitable<std::optional<std::string>> run_zenity(std::vector<std::string> argv) {
  auto pipe = make_pipe();
  if (!pipe) co_return std::nullopt;
  const auto pid = spawn_program(argv, pipe->write.get());
  pipe->write.reset();
  if (!pid) co_return std::nullopt;  // not installed
  const auto executor = co_await asio::this_coro::executor;
  std::string out;
  {
    asio::posix::stream_descriptor reader(executor, pipe->read.release());
    char buf[4096];
    for (;;) {
      asio::error_code ec;
      const std::size_t n = co_await reader.async_read_some(
          asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;  // end of output
      if (out.size() < kMaxAnswer) out.append(buf, n);
    }
  }
  const int status = co_await wait_for_exit(*pid);
  co_return zenity_answer(status, std::move(out));
}

}  // namespace

asio::awaitable<std::optional<std::string>> ask_folder() {
  portal::FileChooserRequest request;
  request.directory = true;
  portal::Answer answer = co_await portal::ask_async(std::move(request));
  switch (answer.outcome) {
    case portal::Outcome::Chosen:
      co_return std::move(answer.path);
    case portal::Outcome::Unavailable: {
      // Named first: a temporary inside the co_await operand is destroyed twice by GCC 12.
      std::vector<std::string> argv = {"zenity", "--file-selection", "--directory"};
      auto path = co_await run_zenity(std::move(argv));
      co_return path;
    }
    case portal::Outcome::Cancelled:
    case portal::Outcome::Failed:
      break;
  }
  co_return std::nullopt;
}

asio::awaitable<std::optional<SaveChoice>> ask_save_path(SaveDialog dialog) {
  portal::FileChooserRequest request;
  request.save = true;
  request.current_name = dialog.suggested_name;
  std::vector<std::string> zenity_filters;
  for (const auto& f : dialog.filters) {
    portal::FileFilter filter{f.name, {}};
    std::string zenity_filter = "--file-filter=" + f.name + " |";
    for (const auto& ext : f.extensions) {
      filter.globs.push_back("*." + ext);
      zenity_filter += " *." + ext;
    }
    request.filters.push_back(std::move(filter));
    zenity_filters.push_back(std::move(zenity_filter));
  }
  // Several filters: name the first as the one preselected.
  if (request.filters.size() > 1) request.current_filter = 0;

  portal::Answer answer = co_await portal::ask_async(std::move(request));
  switch (answer.outcome) {
    case portal::Outcome::Chosen:
      co_return SaveChoice{std::move(answer.path), std::move(answer.filter)};
    case portal::Outcome::Unavailable: {
      std::vector<std::string> argv = {"zenity", "--file-selection", "--save"};
      if (!dialog.suggested_name.empty()) argv.push_back("--filename=" + dialog.suggested_name);
      for (auto& f : zenity_filters) argv.push_back(std::move(f));
      auto path = co_await run_zenity(std::move(argv));
      if (!path) co_return std::nullopt;
      co_return SaveChoice{std::move(*path), std::nullopt};
    }
    case portal::Outcome::Cancelled:
    case portal::Outcome::Failed:
      break;
  }
  co_return std::nullopt;
}

}  // namespace selvaro
