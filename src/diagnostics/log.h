// The process-wide logging facility: one filter, standard error always, the log file when open.
#pragma once

#include "text/format.h"

#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/level.h"
#include "diagnostics/log_filter.h"

namespace diagnostics {

/// The name of the environment variable that holds the log filter.
inline constexpr const char* kLogFilterVariable = "LUMENCTL_LOG";

namespace log_detail {
/// The most verbose level that passes for the program's target; kOff until the facility exists.
extern Level program_threshold;
/// Formats and writes one event that has passed the filter.
void write_event(Level level, fmt::string_view format, fmt::format_args args);
}  // namespace log_detail

/// True when an event of `level` from the program would be written: one comparison.
inline bool log_enabled(Level level) {
  return level >= log_detail::program_threshold;
}

/// Emits one event; its message is formatted only when the filter passes it.
template <typename... Args>
void log_event(Level level, fmt::format_string<Args...> format, Args&&... args) {
  if (log_enabled(level)) {
    log_detail::write_event(level, format, fmt::make_format_args(args...));
  }
}

/// Emits an ERROR event.
template <typename... Args>
void log_error(fmt::format_string<Args...> format, Args&&... args) {
  log_event(Level::kError, format, std::forward<Args>(args)...);
}

/// Emits a WARN event.
template <typename... Args>
void log_warn(fmt::format_string<Args...> format, Args&&... args) {
  log_event(Level::kWarn, format, std::forward<Args>(args)...);
}

/// Emits a DEBUG event.
template <typename... Args>
void log_debug(fmt::format_string<Args...> format, Args&&... args) {
  log_event(Level::kDebug, format, std::forward<Args>(args)...);
}

/// What sets one program's logging apart: the target its events name, whose events the default
/// filter passes, and whether the standard-error output is styled. lumenctl's, by default: its
/// own target, styled wherever standard error goes.
struct LogSetUp {
  /// A text that lives as long as the process, such as a constant.
  std::string_view target = kProgramTarget;
  bool styled = true;
};

/// Installs lumenctl's facility, with the file output when `log_path` is given and opens; a
/// failed open installs nothing and gives the system's error text. Installing twice ends the
/// process (101).
std::optional<std::string> log_init(const std::optional<std::string>& log_path);

/// Installs the facility of the program that `set_up` describes, as the one above.
std::optional<std::string> log_init(const std::optional<std::string>& log_path,
                                    const LogSetUp& set_up);

/// The directory that holds `log_file`, without a trailing separator: the root for a file in the
/// root, and empty for a bare file name.
std::string log_directory(const std::string& log_file);

/// The path to hand to log_init: nothing when the file's parent directory is not a directory.
std::optional<std::string> log_path_decision(const std::string& log_file);

/// The program's logging set-up: decides on file logging, installs the facility and falls back
/// to standard error alone, with a warning, when the file cannot be opened.
void set_up_logging(const std::string& log_file, const LogSetUp& set_up = {});

}  // namespace diagnostics
