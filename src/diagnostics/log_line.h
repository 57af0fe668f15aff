// The text of one log line: timestamp, level label, target and escaped message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/level.h"
#include "platform/clock.h"

namespace diagnostics {

/// The five-character label of a level: "TRACE", "DEBUG", " INFO", " WARN", "ERROR".
std::string_view level_label(Level level);

/// Appends the message with BEL, BS, FF, ESC, DEL and the C1 controls escaped.
void append_escaped(std::string& out, std::string_view message);

/// Replaces `out` with the whole line, line feed included; `styled` adds ANSI SGR sequences.
/// A missing time is written as "<unknown time>".
void format_line(std::string& out, const std::optional<platform::LocalTime>& time, Level level,
                 std::string_view target, std::string_view message, bool styled);

}  // namespace diagnostics
