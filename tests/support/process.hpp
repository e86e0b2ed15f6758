// Child processes for tests: spawned without a shell, waited for with a limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace selvaro::testing {

class ChildProcess {
 public:
  ChildProcess() = default;
  // Starts argv[0] (searched on PATH). `env` entries "K=V" are added to the
  // environment, "K=" removes K. Stdout is captured when `capture_stdout`.
  static ChildProcess start(const std::vector<std::string>& argv,
                            const std::vector<std::string>& env = {}, bool capture_stdout = false);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();  // kills and reaps a child still running

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Exit status (or 128 + signal); nothing when still running after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit);
  void kill(int sig);
  // Reads one line of captured stdout, waiting at most `limit`.
  std::optional<std::string> read_line(std::chrono::milliseconds limit);
  // Everything captured so far plus the rest until the child closes stdout.
  std::string read_all(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

}  // namespace selvaro::testing
