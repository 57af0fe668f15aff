// What the logging facility needs from the platform: the clock, the file system, the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "diagnostics/log_line.h"

/// An open log file handle; never closed, the end of the process releases it.
struct LogFile {
  std::intptr_t handle = -1;
};

/// The local time now, or nothing when it cannot be determined.
std::optional<LocalTime> local_time_now();

/// True for the characters that separate a path's components on this platform.
bool is_path_separator(char c);

/// True when `path` exists and is a directory.
bool directory_exists(const std::string& path);

/// Opens `path` for appending only, creating it when missing, never truncating it;
/// otherwise the system's error text.
std::variant<LogFile, std::string> open_for_append(const std::string& path);

/// Hands `text` to the file in one write request; failures are ignored.
void append_to_file(const LogFile& file, std::string_view text);

/// The value of an environment variable, nothing when it is unset. A value that is not valid
/// Unicode comes back as text that is not valid UTF-8.
std::optional<std::string> environment_variable(const char* name);
