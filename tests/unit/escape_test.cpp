/*
 * Runs escape_controls over text from outside and compares the result byte for byte: control bytes
 * must come out as \x and two hex digits, so that a forged line end can't start a new line.
 */
#include "text/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace text {

namespace {

TEST(EscapeControls, EveryC0ControlAndDelAndNothingElse) {
  const struct {
    const char* name;
    // A std::string, since one case starts with a NUL byte and needs its length given.
    std::string outside;
    std::string shown;
  } cases[] = {
      {"plain", "192.0.2.10:100", "192.0.2.10:100"},
      {"a forged line", "a\nINFO lumenctl: 1 panel: 1 acknowledged, 0 failed",
       "a\\x0aINFO lumenctl: 1 panel: 1 acknowledged, 0 failed"},
      {"line ends and tabs", "\r\x0b\x0c\t", "\\x0d\\x0b\\x0c\\x09"},
      {"the ends of the range", std::string("\x00\x1f\x20\x7e\x7f", 5), "\\x00\\x1f ~\\x7f"},
      {"ESC starts no sequence", "\x1b[2J", "\\x1b[2J"},
      // Beyond ASCII every byte stays as it is, C1 controls too.
      {"UTF-8 and C1", "\xC5\x99\xC2\x85", "\xC5\x99\xC2\x85"},
      {"backslashes stay", "a\\x0a", "a\\x0a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::escape_controls(c.outside), c.shown) << c.name;
  }
}

}  // namespace

}  // namespace text
