#include "platform/open_files.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <limits>
#include <type_traits>

namespace platform {

namespace {

// A limit as a count, the largest count for one past it: rlim_t is wider than size_t on 32-bit
// systems, and the same type on 64-bit ones.
std::size_t as_count(rlim_t value) {
  if constexpr (std::is_same_v<rlim_t, std::size_t>) {
    return value;
  } else {
    return static_cast<std::size_t>(
        std::min<rlim_t>(value, std::numeric_limits<std::size_t>::max()));
  }
}

}  // namespace

std::optional<std::size_t> allow_open_files(std::size_t count) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return std::nullopt;
  }
  if (limit.rlim_cur < count) {
    rlimit raised = limit;
    raised.rlim_cur =
        limit.rlim_max == RLIM_INFINITY ? count : std::min<rlim_t>(count, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      limit = raised;
    }
  }
  if (limit.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return as_count(limit.rlim_cur);
}

std::size_t files_open_below(std::size_t limit) {
  std::size_t open = 0;
  for (std::size_t fd = 0; fd < limit; ++fd) {
    if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) {
      ++open;
    }
  }
  return open;
}

}  // namespace platform
