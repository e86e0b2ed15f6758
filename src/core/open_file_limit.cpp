#include "core/open_file_limit.hpp"

#include <atomic>
#include <limits>

namespace selvaro {
namespace {

// Written once at start by the raise, before any child can be started; like
// the limit itself a fact of the whole process, not of one feature.
// RLIM_INFINITY stands for "not raised".
std::atomic<rlim_t>& started_soft_limit() {
  static std::atomic<rlim_t> limit{RLIM_INFINITY};
  return limit;
}

}  // namespace

void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  const rlim_t started = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) started_soft_limit().store(started);
}

std::size_t open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::optional<rlim_t> started_open_file_limit() {
  const rlim_t started = started_soft_limit().load();
  if (started == RLIM_INFINITY) return std::nullopt;
  return started;
}

}  // namespace selvaro
