/*
 * Decides from a handful of environment values and the terminal flag whether output is styled. The
 * values are passed in as a struct, so no case touches the real environment or depends on where
 * the tests run.
 */
#include "diagnostics/styling.h"

#include <gtest/gtest.h>

namespace diagnostics {

namespace {

using diagnostics::StylingSurroundings;

TEST(Styling, ForcedThenRefusedThenTheTerminal) {
  struct Case {
    const char* name;
    StylingSurroundings surroundings;
    bool styled;
  };
  // The forcing variables are asked first, then the refusals, then the terminal. Empty values
  // count as unset throughout. The two forcing variables differ on "0": FORCE_COLOR=0 still
  // forces, while CLICOLOR_FORCE=0 does not force and leaves the decision to the later steps, so a
  // terminal is still styled.
  const Case cases[] = {
      {"a terminal", {.terminal = true}, true},
      {"a pipe or a file", {}, false},
      {"TERM=xterm on a pipe", {.term = "xterm"}, false},
      {"NO_COLOR on a terminal", {.no_color = "1", .terminal = true}, false},
      {"NO_COLOR empty", {.no_color = "", .terminal = true}, true},
      {"TERM=dumb on a terminal", {.term = "dumb", .terminal = true}, false},
      {"FORCE_COLOR on a pipe", {.force_color = "1"}, true},
      {"FORCE_COLOR=0 counts as set", {.force_color = "0"}, true},
      {"FORCE_COLOR empty", {.force_color = ""}, false},
      {"FORCE_COLOR over NO_COLOR", {.force_color = "1", .no_color = "1"}, true},
      {"FORCE_COLOR over TERM=dumb", {.force_color = "1", .term = "dumb"}, true},
      {"CLICOLOR_FORCE on a pipe", {.clicolor_force = "1"}, true},
      {"CLICOLOR_FORCE=0", {.clicolor_force = "0"}, false},
      {"CLICOLOR_FORCE=0 on a terminal", {.clicolor_force = "0", .terminal = true}, true},
      {"CLICOLOR_FORCE empty", {.clicolor_force = ""}, false},
      {"CLICOLOR_FORCE over NO_COLOR", {.clicolor_force = "yes", .no_color = "1"}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diagnostics::styled(c.surroundings), c.styled) << c.name;
  }
}

}  // namespace

}  // namespace diagnostics
