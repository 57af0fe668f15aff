// The process environment.
#pragma once

#include <optional>
#include <string>

namespace platform {

/// The value of an environment variable, nothing when it is unset. A value that is not valid
/// Unicode comes back as text that is not valid UTF-8.
std::optional<std::string> environment_variable(const char* name);

}  // namespace platform
