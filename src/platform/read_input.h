// Reading a whole input, a file or standard input, as the programs' lists and plans arrive.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// The name of standard input where a file's path is expected.
inline constexpr std::string_view kStandardInputName = "-";

/// What reading an input gave: its bytes, or why they could not be read.
struct InputBytes {
  std::optional<std::string> bytes;
  /// The system's error text, or that the input holds more than the limit.
  std::string error;
};

/// The bytes of the file at `path`, or of standard input for "-", read to their end; more than
/// `limit` bytes is an error.
InputBytes read_input(const std::string& path, std::size_t limit);

}  // namespace platform
