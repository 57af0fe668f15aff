// The log filter variable's grammar: any value gives a filter, and a parsed filter written out
// again parses to the same directives.
#include <string>

#include "diagnostics/log_filter.h"
#include "fuzz_check.h"

namespace {

// The names are indexed by the level's numeric value, so their order must follow the
// enumeration's.
const char* level_name(diagnostics::Level level) {
  static const char* const kNames[] = {"trace", "debug", "info", "warn", "error", "off"};
  return kNames[static_cast<int>(level)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  // This call must give a usable filter even for a value that the parser below rejects.
  const diagnostics::Filter fallback =
      diagnostics::filter_from_variable(value, diagnostics::kProgramTarget);
  FUZZ_CHECK(diagnostics::threshold_for(fallback, diagnostics::kProgramTarget) <=
             diagnostics::Level::kOff);

  const std::optional<diagnostics::Filter> parsed = diagnostics::parse_filter(value);
  if (!parsed) {
    return 0;
  }
  std::string written;
  for (const diagnostics::Directive& directive : parsed->directives) {
    // A target holding a separator would split differently when read back, and an empty one would
    // be written as a bare "=".
    FUZZ_CHECK(!directive.target || (!directive.target->empty() &&
                                     directive.target->find_first_of("=,") == std::string::npos));
    written += written.empty() ? "" : ",";
    // A directive without a target is written as its level alone, so a target "a" at warn followed
    // by a general info becomes "a=warn,info".
    written += directive.target ? *directive.target + "=" : "";
    written += level_name(directive.threshold);
  }
  const std::optional<diagnostics::Filter> again = diagnostics::parse_filter(written);
  // Equal counts are settled first, since the loop indexes both lists by the same position.
  FUZZ_CHECK(again && again->directives.size() == parsed->directives.size());
  for (std::size_t i = 0; i < again->directives.size(); ++i) {
    FUZZ_CHECK(again->directives[i].target == parsed->directives[i].target);
    FUZZ_CHECK(again->directives[i].threshold == parsed->directives[i].threshold);
  }
  FUZZ_CHECK(diagnostics::threshold_for(*again, diagnostics::kProgramTarget) ==
             diagnostics::threshold_for(*parsed, diagnostics::kProgramTarget));
  return 0;
}
