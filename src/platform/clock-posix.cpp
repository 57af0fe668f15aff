/*
 * Reads the real-time clock once and breaks that single reading into local calendar fields, so the
 * microseconds belong to the same second as the rest.
 */
#include <ctime>

#include "platform/clock.h"

namespace platform {

std::optional<LocalTime> local_time_now() {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
    return std::nullopt;
  }
  std::tm local{};
  if (::localtime_r(&now.tv_sec, &local) == nullptr) {
    return std::nullopt;
  }
  // tm counts years from 1900 and months from 0: 124 and 0 give January 2024.
  return LocalTime{local.tm_year + 1900,
                   local.tm_mon + 1,
                   local.tm_mday,
                   local.tm_hour,
                   local.tm_min,
                   local.tm_sec,
                   static_cast<int>(now.tv_nsec / 1000)};
}

}  // namespace platform
