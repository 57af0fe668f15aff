// Log levels, from most verbose to most severe.
#pragma once

#include <cstdint>

namespace diagnostics {

/// The level of a log event; kOff is a filter threshold that passes nothing.
enum class Level : std::uint8_t { kTrace, kDebug, kInfo, kWarn, kError, kOff };

}  // namespace diagnostics
