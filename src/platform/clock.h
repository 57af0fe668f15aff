// The local clock.
#pragma once

#include <optional>

namespace platform {

/// A local date and time to the microsecond.
struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;
};

/// The local time now, or nothing when it or the local zone offset cannot be determined.
std::optional<LocalTime> local_time_now();

}  // namespace platform
