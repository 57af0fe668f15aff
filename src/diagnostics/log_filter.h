// The log filter: a comma-separated list of directives read from an environment variable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/level.h"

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

/// The target of every event the program emits.
inline constexpr std::string_view kProgramTarget = "lumenctl";
/// The filter used when the variable gives none.
inline constexpr std::string_view kDefaultDirective = "lumenctl=info";

/// Parses "level", "off", "target=level" or "target=off" items; nothing when any item is invalid.
std::optional<Filter> parse_filter(std::string_view text);

/// The filter for the variable's value: the default for an unset, non-UTF-8 or invalid value.
Filter filter_from_variable(const std::optional<std::string>& value);

/// The most verbose level that passes for `target`, or kOff when nothing does.
Level threshold_for(const Filter& filter, std::string_view target);
