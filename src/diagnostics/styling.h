// Whether a program's standard error carries styling, by the conventions people set for it: for
// the programs that style their log only where a person reads it.
#pragma once

#include <optional>
#include <string>

namespace diagnostics {

/// What decides the styling: the variables that ask for it or against it, and whether standard
/// error is a terminal (a console on Windows).
struct StylingSurroundings {
  std::optional<std::string> force_color;
  std::optional<std::string> clicolor_force;
  std::optional<std::string> no_color;
  std::optional<std::string> term;
  bool terminal = false;
};

/// On when FORCE_COLOR is set and not empty, or CLICOLOR_FORCE is set, not empty and not "0";
/// otherwise off when NO_COLOR is set and not empty, or TERM is "dumb"; otherwise on exactly when
/// standard error is a terminal.
bool styled(const StylingSurroundings& surroundings);

/// The surroundings of this process.
StylingSurroundings styling_surroundings();

}  // namespace diagnostics
