// A process whose descriptor table is full: the state it is in when another
// part of it (a scan beside the monitor, a large download) has used every
// descriptor. The soft limit is lowered first so that filling the table is
// quick; the limit belongs to the whole process, so use this only in a child
// of the test (a death test), never in the test binary itself.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/unique_fd.hpp"

namespace selvaro::testing {

// The sanitizers' runtime checks whether memory is readable through a pipe it
// opens on the spot; with a full table that fails and UBSan reports every
// virtual call it has not cached as one on an invalid object. The tests that
// fill the table run in the plain build only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kFullTableUnderSanitizers = true;
#else
inline constexpr bool kFullTableUnderSanitizers = false;
#endif
inline constexpr const char* kFullTableSkipReason =
    "the sanitizers' runtime needs free descriptors of its own";

class DescriptorHog {
 public:
  explicit DescriptorHog(rlim_t soft_limit) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && soft_limit < limit.rlim_cur) {
      limit.rlim_cur = soft_limit;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    take();
  }

  // Takes every descriptor still free.
  void take() {
    for (;;) {
      UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      if (!fd) return;
      held_.push_back(std::move(fd));
    }
  }
  // Gives them all back.
  void release() { held_.clear(); }

  // True when no descriptor is free.
  bool full() const {
    const UniqueFd probe(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    return !probe && errno == EMFILE;
  }

 private:
  std::vector<UniqueFd> held_;
};

// Checks made in such a child, where GoogleTest's assertions do not reach the
// parent: each failure is printed, and the exit status says whether all held.
class ChildChecks {
 public:
  void operator()(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "failed: %s\n", what);
    ++failures_;
  }
  [[noreturn]] void exit() const { std::_Exit(failures_ == 0 ? 0 : 1); }

 private:
  int failures_ = 0;
};

}  // namespace selvaro::testing
