// Writing runs of the panel's text variables. The rules are plain functions that give values:
// the frames of a run of texts with the warnings about them, or the refusal of a run that
// cannot be sent. write_lines is lumenctl's edge: it logs them and sends the frames.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "link/address.h"
#include "link/exchange_rules.h"
#include "protocol/frame.h"

namespace lumenctl {

/// The last variable a run of texts may reach.
inline constexpr unsigned kLastVariable = 255;
/// Encoded texts longer than this draw a warning; the panel may reject them.
inline constexpr std::size_t kLongText = 32;
/// One frame carries at most this many text bytes: with the terminator, all the data it can.
inline constexpr std::size_t kMaxTextBytes = protocol::kMaxFrameData - 1;

/// The write-variable frame for one variable and its encoded text, terminator appended.
protocol::Bytes build_write_var_packet(std::uint8_t variable,
                                       std::span<const std::uint8_t> encoded);

/// A text that can still be sent, but not as it was given.
struct TextWarning {
  enum class Kind {
    kReplaced,  ///< characters without a code page 1250 byte, sent as "?"
    kLong,      ///< longer than kLongText bytes, sent whole
  };
  Kind kind = Kind::kReplaced;
  std::uint8_t variable = 0;
  /// The text as given, for kReplaced.
  std::string text;
  /// The encoded length, for kLong.
  std::size_t length = 0;
};

/// The message of a warning's WARN event. The replaced characters are found again here, so that
/// their text is built only for an event that is written.
std::string warning_message(const TextWarning& warning);

/// The frames of a run of texts, one per text in variable order, and the warnings about them.
struct TextFrames {
  std::vector<net::LabelledFrame> frames;
  std::vector<TextWarning> warnings;
};

/// A run that is refused whatever the panel: its ERROR message, after the warnings about the
/// texts looked at before the refusal.
struct TextRefusal {
  std::vector<TextWarning> warnings;
  std::string message;
};

/// The frames that write texts[i] to variable start + i, or the refusal of a run past variable
/// 255 or of a text too long for one frame. No texts give no frames.
std::variant<TextFrames, TextRefusal> text_frames(std::uint8_t start,
                                                  const std::vector<std::string>& texts);

/// Logs each warning as its WARN event.
void log_warnings(const std::vector<TextWarning>& warnings);

/// Writes texts[i] to variable start + i over one connection and prints "OK"; with no texts it
/// returns at once, connecting to nothing and printing nothing. A run past variable 255 or a text
/// too long for one frame is logged and ends the process with status 1.
void write_lines(const net::PanelAddress& address, std::uint8_t start,
                 const std::vector<std::string>& texts);

}  // namespace lumenctl
