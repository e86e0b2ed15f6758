// A server run as a real peer inside a test host's network namespace: in a
// private mount namespace (its own /run, so several instances of a daemon
// that keeps fixed files there never meet) and a process group of its own,
// with a temporary folder for its configuration, state and log. The
// destructor ends the whole group (SIGTERM, then SIGKILL), reaps the daemon
// and removes the folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace selvaro::testing {

// The full path of an installed program, searched on PATH and in the sbin
// folders (servers live there, and a test's PATH may lack them); empty when
// it is not installed.
std::string find_program(const std::string& name);

class PeerDaemon {
 public:
  // Starts `argv` in the network namespace `ns_name` once the shell commands
  // `prepare` (mounts, folders; run in the daemon's own mount namespace after
  // a fresh tmpfs went on /run) have succeeded. Its output is appended to
  // `log` (relative to the folder), where a daemon that keeps a log file of
  // its own is told to write too. Null with the reason when the process
  // could not be started.
  static std::optional<PeerDaemon> start(std::unique_ptr<TempDir> folder,
                                         const std::string& ns_name,
                                         const std::vector<std::string>& prepare,
                                         const std::vector<std::string>& argv,
                                         const std::string& log, std::string& why_not);

  PeerDaemon(PeerDaemon&& other) noexcept = default;
  PeerDaemon& operator=(PeerDaemon&&) = delete;
  ~PeerDaemon();

  const std::filesystem::path& folder() const { return folder_->path(); }
  const std::filesystem::path& log() const { return log_; }
  // False once the daemon has ended (it stays unreaped until destruction,
  // so its process group stays its own).
  bool running() const;
  // The log's last lines, for a reason why it did not come up.
  std::string log_tail() const;

 private:
  PeerDaemon(std::unique_ptr<TempDir> folder, std::filesystem::path log, ChildProcess process)
      : folder_(std::move(folder)), log_(std::move(log)), process_(std::move(process)) {}

  // Declared first: removed only after the daemon has gone.
  std::unique_ptr<TempDir> folder_;
  std::filesystem::path log_;
  ChildProcess process_;
};

// Text `s` quoted for sh.
std::string shell_quoted(const std::string& s);

}  // namespace selvaro::testing
