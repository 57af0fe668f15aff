/*
 * Takes one UTC reading and derives both the local calendar fields and the microseconds from it,
 * so the two cannot straddle a second.
 */
#include <windows.h>

#include "platform/clock.h"

namespace platform {

std::optional<LocalTime> local_time_now() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!FileTimeToSystemTime(&now, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return std::nullopt;
  }
  // FILETIME counts 100-nanosecond intervals; the microseconds are those within the second.
  const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // Ten ticks make a microsecond: 12,345,678 ticks are 1,234,567 microseconds, of which 234,567
  // lie within the second.
  const int microsecond = static_cast<int>((ticks / 10) % 1'000'000);
  return LocalTime{local.wYear,   local.wMonth,  local.wDay, local.wHour,
                   local.wMinute, local.wSecond, microsecond};
}

}  // namespace platform
