/*
 * Feeds values of the filter variable through filter_from_variable and then threshold_for, and
 * checks the level that results for the given target.
 */
#include "diagnostics/log_filter.h"

#include <gtest/gtest.h>

namespace diagnostics {

namespace {

TEST(LogFilter, ThresholdOfTheProgramTarget) {
  struct Case {
    std::optional<std::string> variable;
    Level threshold;
    // Rows that leave this out ask about the program's own target.
    std::string_view target = kProgramTarget;
  };
  // A directive's target matches as a prefix: lumen=trace covers lumenctl, while lumenctlx=debug
  // does not. The longest match wins in either order, and of two equal targets the later counts.
  // One malformed directive discards the whole value and gives the default, info, even beside a
  // good one; a value with no directives, such as ",,,", gives off.
  const Case cases[] = {
      {std::nullopt, Level::kInfo},
      {"lumenctl=debug", Level::kDebug},
      {"lumenctl=TRACE", Level::kTrace},
      {"warn", Level::kWarn},
      {"error,lumenctl=debug", Level::kDebug},
      {"lumenctl=debug,error", Level::kDebug},
      {"lumen=trace,lumenctl=error", Level::kError},
      {"lumenctl=error,lumen=trace", Level::kError},
      {"lumenctl=info,lumenctl=warn", Level::kWarn},
      {"lumenctl=off", Level::kOff},
      {"off", Level::kOff},
      {"lumenctlx=debug", Level::kOff},
      {"other=trace", Level::kOff},
      {"", Level::kOff},
      {",,,", Level::kOff},
      {",lumenctl=debug,", Level::kDebug},
      {"lumenctl=debug,bogus", Level::kInfo},
      {"lumenctl", Level::kInfo},
      {"=debug", Level::kInfo},
      {"lumenctl=", Level::kInfo},
      {"lumenctl=debug=x", Level::kInfo},
      {" lumenctl=debug", Level::kOff},  // a target with a space is another target
      {std::string("lumenctl=debug\xff"), Level::kInfo},
      // Another program's target: its own default, and lumenctl's directives pass none of it.
      {std::nullopt, Level::kInfo, "lumenfleet"},
      {"lumenctl=debug,bogus", Level::kInfo, "lumenfleet"},
      {"lumenctl=debug", Level::kOff, "lumenfleet"},
      {"lumenfleet=debug", Level::kDebug, "lumenfleet"},
      {"lumen=debug", Level::kDebug, "lumenfleet"},
      {"warn,lumenctl=debug", Level::kWarn, "lumenfleet"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(threshold_for(filter_from_variable(c.variable, c.target), c.target), c.threshold)
        << c.variable.value_or("<unset>") << " for " << c.target;
  }
}

}  // namespace

}  // namespace diagnostics
