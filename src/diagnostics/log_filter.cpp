/*
 * Turns the text of a log filter into directives and reduces them to one threshold for a target.
 * Items are split at commas and then at the equals sign; a single invalid item discards the whole
 * text, and the default filter for the target takes its place. Resolving a threshold scans the
 * directives in the order written, since that order settles ties.
 */
#include "diagnostics/log_filter.h"

#include <array>
#include <utility>

#include "text/utf8.h"

namespace diagnostics {

namespace {

// Only `a` is folded, and only in ASCII, so `b` must already be lower case: "INFO" matches "info",
// but not the reverse.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char lower = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (lower != b[i]) {
      return false;
    }
  }
  return true;
}

// The thresholds by their names in a directive.
constexpr std::array<std::pair<std::string_view, Level>, 6> kThresholdNames{{
    {"trace", Level::kTrace},
    {"debug", Level::kDebug},
    {"info", Level::kInfo},
    {"warn", Level::kWarn},
    {"error", Level::kError},
    {"off", Level::kOff},
}};

std::optional<Level> parse_threshold(std::string_view text) {
  for (const auto& [name, level] : kThresholdNames) {
    if (equals_ignoring_case(text, name)) {
      return level;
    }
  }
  return std::nullopt;
}

// The first equals sign splits the item, so "a=b=info" fails on the threshold "b=info". A bare
// word must be a level; a target on its own is invalid.
std::optional<Directive> parse_directive(std::string_view item) {
  const std::size_t equals = item.find('=');
  if (equals == std::string_view::npos) {
    if (auto level = parse_threshold(item)) {
      return Directive{std::nullopt, *level};
    }
    return std::nullopt;
  }
  const std::string_view target = item.substr(0, equals);
  const auto level = parse_threshold(item.substr(equals + 1));
  if (target.empty() || !level) {
    return std::nullopt;
  }
  return Directive{std::string(target), *level};
}

}  // namespace

std::optional<Filter> parse_filter(std::string_view text) {
  Filter filter;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // Empty items are skipped, so "info,," equals "info", and an empty text gives a filter without
    // directives, which passes nothing, instead of the default.
    if (!item.empty()) {
      auto directive = parse_directive(item);
      if (!directive) {
        return std::nullopt;
      }
      filter.directives.push_back(std::move(*directive));
    }
    if (comma == std::string_view::npos) {
      return filter;
    }
    text.remove_prefix(comma + 1);
  }
}

std::string default_directive(std::string_view target) {
  std::string directive(target);
  for (const auto& [name, level] : kThresholdNames) {
    if (level == kDefaultThreshold) {
      directive += '=';
      directive += name;
    }
  }
  return directive;
}

Filter filter_from_variable(const std::optional<std::string>& value, std::string_view target) {
  if (value && text::utf8_valid(*value)) {
    if (auto filter = parse_filter(*value)) {
      return std::move(*filter);
    }
  }
  return Filter{{Directive{std::string(target), kDefaultThreshold}}};
}

Level threshold_for(const Filter& filter, std::string_view target) {
  // The most specific directive decides: a longer target beats a shorter one, any target beats
  // none, and of two equally specific directives the later one wins.
  const Directive* decisive = nullptr;
  std::size_t decisive_rank = 0;
  for (const Directive& directive : filter.directives) {
    std::size_t rank = 0;
    if (directive.target) {
      if (!target.starts_with(*directive.target)) {
        continue;
      }
      // The extra 1 keeps any target above rank 0, the rank of a directive without one. For
      // "lumenctl", the filter "lumenctl=debug,warn" gives ranks 9 and 0, so debug decides
      // although warn comes later.
      rank = directive.target->size() + 1;
    }
    if (decisive == nullptr || rank >= decisive_rank) {
      decisive = &directive;
      decisive_rank = rank;
    }
  }
  return decisive != nullptr ? decisive->threshold : Level::kOff;
}

}  // namespace diagnostics
