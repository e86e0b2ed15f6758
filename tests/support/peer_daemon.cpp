#include "support/peer_daemon.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/wait.hpp"

namespace selvaro::testing {
namespace {

constexpr auto kTermLimit = std::chrono::seconds(3);
constexpr std::size_t kTailLines = 12;

}  // namespace

std::string find_program(const std::string& name) {
  std::string folders = "/usr/local/sbin:/usr/sbin:/sbin";
  if (const char* path = std::getenv("PATH")) folders = std::string(path) + ":" + folders;
  std::istringstream list(folders);
  for (std::string folder; std::getline(list, folder, ':');) {
    if (folder.empty()) continue;
    const auto candidate = std::filesystem::path(folder) / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate.string();
  }
  return {};
}

std::string shell_quoted(const std::string& s) {
  std::string quoted = "'";
  for (const char c : s) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::optional<PeerDaemon> PeerDaemon::start(std::unique_ptr<TempDir> folder,
                                            const std::string& ns_name,
                                            const std::vector<std::string>& prepare,
                                            const std::vector<std::string>& argv,
                                            const std::string& log, std::string& why_not) {
  auto log_path = folder->path() / log;
  std::filesystem::create_directories(log_path.parent_path());
  // unshare's default propagation is private: nothing mounted here is seen
  // outside, and the mounts go with the namespace when the daemon ends.
  std::string script = "mount -t tmpfs -o mode=0755 tmpfs /run";
  for (const auto& step : prepare) {
    script += " && ";
    script += step;
  }
  script += " && exec";
  for (const auto& arg : argv) {
    script += ' ';
    script += shell_quoted(arg);
  }
  // nmbd in the foreground ends at EOF on a pipe for stdin: a test runner
  // that hands its children a closed pipe would end it at once.
  script += " </dev/null";
  // Appended: the daemon's own writes to the same file keep their place.
  script += " >>";
  script += shell_quoted(log_path.string());
  script += " 2>&1";
  // Each program execs the next, so the daemon keeps the pid spawned here;
  // setsid makes it the leader of a group of its own, ended as a whole.
  auto process = ChildProcess::start(
      {"ip", "netns", "exec", ns_name, "setsid", "unshare", "--mount", "sh", "-c", script});
  if (!process.started()) {
    why_not = "cannot start " + argv.front() + " in " + ns_name;
    return std::nullopt;
  }
  return PeerDaemon(std::move(folder), std::move(log_path), std::move(process));
}

bool PeerDaemon::running() const {
  siginfo_t info{};
  // WNOWAIT: the daemon stays a zombie, so its pid and group id cannot be
  // taken by another process before the destructor has ended the group.
  if (::waitid(P_PID, static_cast<id_t>(process_.pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return false;
  return info.si_pid == 0;
}

std::string PeerDaemon::log_tail() const {
  std::istringstream text(read_file(log()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  std::string tail;
  const std::size_t first = lines.size() > kTailLines ? lines.size() - kTailLines : 0;
  for (std::size_t i = first; i < lines.size(); ++i) tail += "\n  " + lines[i];
  return tail;
}

PeerDaemon::~PeerDaemon() {
  if (!process_.started()) return;  // moved from
  const pid_t group = process_.pid();
  ::kill(-group, SIGTERM);
  wait_until([this] { return !running(); }, kTermLimit, {}, std::chrono::milliseconds(10));
  // Whatever is left of the group (a helper the daemon forked, a daemon
  // that ignored the request, or one caught before setsid), then the reap.
  ::kill(-group, SIGKILL);
  process_.kill(SIGKILL);
  process_.wait(kTermLimit);
}

}  // namespace selvaro::testing
