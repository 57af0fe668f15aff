// The log filter: a comma-separated list of directives read from an environment variable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/level.h"

namespace diagnostics {

/// One directive: events whose target starts with `target` (all events without one) pass at
/// `threshold` and above.
struct Directive {
  std::optional<std::string> target;
  Level threshold = Level::kOff;
};

/// An ordered set of directives; with none, every event is dropped.
struct Filter {
  std::vector<Directive> directives;
};

/// The target of every event that lumenctl emits; lumenfleet's events name lumenfleet.
inline constexpr std::string_view kProgramTarget = "lumenctl";
/// The threshold of a program's own events when the variable gives no filter.
inline constexpr Level kDefaultThreshold = Level::kInfo;

/// The directive used when the variable gives none: "TARGET=info", which passes the program's
/// own events at the default threshold and above, and no other target's.
std::string default_directive(std::string_view target);

/// Parses "level", "off", "target=level" or "target=off" items; nothing when any item is invalid.
std::optional<Filter> parse_filter(std::string_view text);

/// The filter for the variable's value: the default directive of `target` for an unset,
/// non-UTF-8 or invalid value.
Filter filter_from_variable(const std::optional<std::string>& value, std::string_view target);

/// The most verbose level that passes for `target`, or kOff when nothing does.
Level threshold_for(const Filter& filter, std::string_view target);

}  // namespace diagnostics
