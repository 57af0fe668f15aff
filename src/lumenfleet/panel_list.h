// The panels a run is given: a list of host texts, one a line, or a plan of JSON Lines that
// gives each line's panel its own lumenctl command. Both are read as the files that people and
// programs write them: UTF-8 with or without a byte-order mark, or UTF-16 with one (as
// PowerShell 5 writes), with either line end. What is read is kept compact: the texts of all
// lines in one buffer, and each line as its place in it.
#pragma once

#include <cstddef>
#include <cstdint>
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

/// The input's bytes as UTF-8 text, converted in place: a UTF-8 byte-order mark is dropped,
/// UTF-16 with a byte-order mark (little or big endian) is converted. Without a mark the bytes
/// are UTF-8, and are checked line by line when the list or plan is read.
std::variant<std::string, InputError> input_text(std::string bytes);

/// A text's place in an input's buffer of texts.
struct TextSpan {
  std::uint32_t begin = 0;
  std::uint32_t size = 0;
};

/// One line of a list or plan that names a panel.
struct InputLine {
  std::size_t number = 0;
  TextSpan host;
  /// A plan line's lumenctl arguments, each followed by a NUL, which no argument holds; empty
  /// for a list, whose command is the same for every line.
  TextSpan arguments;
};

/// A list or plan that has been read: its texts, held once, and its lines in order.
struct InputLines {
  std::string texts;
  std::vector<InputLine> lines;
};

/// The host text of `line`.
std::string_view host_of(const InputLines& input, const InputLine& line);

/// The lumenctl arguments of a plan's `line`, in order.
std::vector<std::string> arguments_of(const InputLines& input, const InputLine& line);

/// The panels of a list, one HOST[:PORT] a line, in order: blank lines and lines that begin
/// with "#" are skipped, a "#" after a blank begins a comment to the line's end, blanks around
/// a text and a carriage return before the line end are ignored, and nothing else is
/// interpreted, so quotes, backslashes and a "#" within the text are part of it. The text is
/// kept as the buffer of the lines' texts.
std::variant<InputLines, InputError> list_panels(std::string text);

/// The lines of a plan, in order; blank lines are skipped. Every other line must be one JSON
/// object with a text "host" and a list of texts "command", each once, and nothing else; a line
/// is refused at the first value that leaves that shape.
std::variant<InputLines, InputError> plan_lines(std::string_view text);

}  // namespace lumenfleet
