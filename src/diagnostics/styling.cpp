/*
 * Decides whether standard error gets styling: one function reads the environment and the terminal
 * state into a value, and the other judges that value alone, without touching the process.
 */
#include "diagnostics/styling.h"

#include "platform/environment.h"
#include "platform/process.h"

namespace diagnostics {
namespace {

// An empty variable counts the same as an unset one.
bool set_and_not_empty(const std::optional<std::string>& value) {
  return value && !value->empty();
}

}  // namespace

bool styled(const StylingSurroundings& surroundings) {
  if (set_and_not_empty(surroundings.force_color) ||
      (set_and_not_empty(surroundings.clicolor_force) && *surroundings.clicolor_force != "0")) {
    return true;
  }
  // Reached only when nothing forced styling, so FORCE_COLOR=1 wins over NO_COLOR=1.
  if (set_and_not_empty(surroundings.no_color) || surroundings.term == "dumb") {
    return false;
  }
  return surroundings.terminal;
}

StylingSurroundings styling_surroundings() {
  return {.force_color = platform::environment_variable("FORCE_COLOR"),
          .clicolor_force = platform::environment_variable("CLICOLOR_FORCE"),
          .no_color = platform::environment_variable("NO_COLOR"),
          .term = platform::environment_variable("TERM"),
          .terminal = platform::stderr_is_terminal()};
}

}  // namespace diagnostics
