/*
 * Checks parse_integer against a table in which each text gives either a 64-bit value or the exact
 * words of the error.
 */
#include "cli/integer.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseInteger, NumbersAndReasons) {
  struct Case {
    const char* text;
    std::variant<std::int64_t, std::string> expected;
  };
  // The row 99999999999999999999x has both an overflow and a bad digit. The overflow is expected,
  // so digits are judged from the left and the first failure is the one reported.
  const Case cases[] = {
      {"0", 0},
      {"255", 255},
      {"007", 7},
      {"+5", 5},
      {"-12", -12},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"", "cannot parse integer from empty string"},
      {"+", "invalid digit found in string"},
      {"-", "invalid digit found in string"},
      {"12a", "invalid digit found in string"},
      {" 1", "invalid digit found in string"},
      {"1.5", "invalid digit found in string"},
      {"9223372036854775808", "number too large to fit in target type"},
      {"99999999999999999999x", "number too large to fit in target type"},
      {"-9223372036854775809", "number too small to fit in target type"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::parse_integer(c.text), c.expected) << c.text;
  }
}

}  // namespace
