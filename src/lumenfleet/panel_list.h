// The panels a run is given: a list of host texts, one a line, or a plan of JSON Lines that
// gives each line's panel its own lumenctl command. Both are read as the files that people and
// programs write them: UTF-8 with or without a byte-order mark, or UTF-16 with one (as
// PowerShell 5 writes), with either line end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumenfleet {

/// The most bytes a list or plan may hold.
inline constexpr std::size_t kMaxInputBytes = std::size_t{16} * 1024 * 1024;
/// The most panels one run takes, each a line of a list or of a plan.
inline constexpr std::size_t kMaxInputLines = 100'000;

/// Why a list or plan cannot be used; `line` is 0 when it concerns the whole input.
struct InputError {
  std::size_t line = 0;
  std::string message;
};

/// The input's bytes as UTF-8 text: a UTF-8 byte-order mark is dropped, UTF-16 with a
/// byte-order mark (little or big endian) is converted. Without a mark the bytes are UTF-8.
std::variant<std::string, InputError> input_text(std::string_view bytes);

/// One panel of a list, as its line gives it.
struct ListedPanel {
  std::string host;
  std::size_t line = 0;
};

/// The panels of a list, one HOST[:PORT] a line, in order: blank lines and lines that begin
/// with "#" are skipped, blanks around a text and a carriage return before the line end are
/// ignored, and nothing else is interpreted, so quotes and backslashes are part of the text.
std::variant<std::vector<ListedPanel>, InputError> list_panels(std::string_view text);

/// One line of a plan: {"host": "HOST[:PORT]", "command": [ARGUMENT, ...]}.
struct PlanLine {
  std::string host;
  std::vector<std::string> command;
  std::size_t line = 0;
};

/// The lines of a plan, in order; blank lines are skipped. Every other line must be one JSON
/// object with a text "host" and a list of texts "command", and nothing else.
std::variant<std::vector<PlanLine>, InputError> plan_lines(std::string_view text);

}  // namespace lumenfleet
