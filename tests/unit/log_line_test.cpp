/*
 * Checks the text of a log line, plain and with terminal colour codes: time to the microsecond,
 * level, target, message. A separate table covers append_escaped, which makes control characters
 * visible.
 */
#include "diagnostics/log_line.h"

#include <gtest/gtest.h>

namespace diagnostics {

namespace {

// The last field is microseconds, so 7 is written as .000007.
const platform::LocalTime kMorning{2024, 1, 2, 9, 5, 3, 7};

TEST(FormatLine, PlainLine) {
  std::string line;
  format_line(line, kMorning, Level::kWarn, "lumenctl", "variable 3: text length 40", false);
  EXPECT_EQ(line, "2024-01-02 09:05:03.000007  WARN lumenctl: variable 3: text length 40\n");
}

TEST(FormatLine, StyledLine) {
  std::string line;
  format_line(line, kMorning, Level::kError, "lumenctl", "boom", true);
  EXPECT_EQ(line,
            "\x1b[2m2024-01-02 09:05:03.000007\x1b[0m \x1b[31mERROR\x1b[0m "
            "\x1b[2mlumenctl\x1b[0m\x1b[2m:\x1b[0m boom\n");
}

TEST(FormatLine, LabelsAndColours) {
  struct Case {
    Level level;
    const char* styled_label;
  };
  // The padding space of INFO and WARN stands inside the colour codes, so each label is five
  // characters wide.
  const Case cases[] = {
      {Level::kTrace, "\x1b[35mTRACE\x1b[0m"}, {Level::kDebug, "\x1b[34mDEBUG\x1b[0m"},
      {Level::kInfo, "\x1b[32m INFO\x1b[0m"},  {Level::kWarn, "\x1b[33m WARN\x1b[0m"},
      {Level::kError, "\x1b[31mERROR\x1b[0m"},
  };
  for (const Case& c : cases) {
    std::string line;
    format_line(line, kMorning, c.level, "t", "m", true);
    EXPECT_NE(line.find(c.styled_label), std::string::npos) << line;
  }
}

TEST(FormatLine, UnknownTimeAndBigValues) {
  std::string line;
  format_line(line, std::nullopt, Level::kInfo, "lumenctl", "x", false);
  EXPECT_EQ(line, "<unknown time>  INFO lumenctl: x\n");
  // The string still holds the first line, so this matches only if format_line replaces its
  // contents. The year 987 is padded to four digits.
  format_line(line, platform::LocalTime{987, 12, 31, 23, 59, 59, 999999}, Level::kInfo, "lumenctl",
              "x", false);
  EXPECT_EQ(line, "0987-12-31 23:59:59.999999  INFO lumenctl: x\n");
}

TEST(AppendEscaped, ControlCharacters) {
  struct Case {
    std::string message;
    std::string written;
  };
  // In UTF-8, U+0080 to U+009F are C2 80 to C2 9F, while U+00A0 is C2 A0 and must pass unchanged:
  // the lead byte alone decides nothing. A final C2 with no byte after it is kept.
  const Case cases[] = {
      {"\x07\x08\x0c\x1b\x7f", "\\x07\\x08\\x0c\\x1b\\x7f"},
      {"tab\tcr\rlf\n", "tab\tcr\rlf\n"},
      {"\u0080\u0085\u009f", "\\u{80}\\u{85}\\u{9f}"},
      {"\u00a0\u00c2\u0100", "\u00a0\u00c2\u0100"},
      {std::string("nul\0end", 7), std::string("nul\0end", 7)},
      {"trailing \xc2", "trailing \xc2"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_escaped(out, c.message);
    EXPECT_EQ(out, c.written);
  }
}

}  // namespace

}  // namespace diagnostics
