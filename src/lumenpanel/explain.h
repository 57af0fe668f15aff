// What one received request was, byte by byte and in words, for the simulator's output and its
// view: the command by name, the parameter, what it does or why it does nothing, the text, every
// byte's part of the frame (the first screenful of them), the checksum's verdict and the reply
// sent; and the panels' states in words, for when the simulator stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumenpanel/panel.h"
#include "protocol/request.h"

namespace lumenpanel {

/// The most bytes an explanation lists: a screenful, more than any well-formed request holds.
/// A longer request (junk, say) is explained by its first bytes and a count of the rest.
inline constexpr std::size_t kExplainedBytes = 512;
static_assert(kExplainedBytes >= protocol::kContentOverhead + protocol::kMaxFrameData + 2);

/// Everything the simulator says about one request.
struct Explanation {
  /// The command code, when the frame holds a request's fields.
  std::optional<std::uint8_t> command;
  std::optional<std::uint16_t> parameter;
  /// What the request does ("variable 3 = \"Hi\"", "brightness 60%"), or why it does nothing.
  std::string meaning;
  /// The text of a write-variable request, decoded from code page 1250.
  std::optional<std::string> text;
  /// The first kExplainedBytes bytes received, each with its part of the frame.
  std::vector<protocol::FrameByte> bytes;
  /// How many bytes arrived after those, escape pairs counted as two.
  std::size_t unexplained = 0;
  std::optional<protocol::ChecksumCheck> checksum;
  /// The reply sent, in words: "ACK 0x08", "refusal 0x15", "none".
  std::string reply;
  /// A well-formed request that the panel carries out.
  bool valid = false;
  /// All of the above as one line, for the output and the view's log alike.
  std::string line;
};

/// How the simulator names a part of a frame and tells it in the view.
struct RoleWords {
  /// The part these words are of.
  protocol::ByteRole role = protocol::ByteRole::kOutside;
  /// The name that the events and the view's style sheet use: "command", "checksum".
  std::string_view name;
  /// What a byte of this part is, for the view's note on it: "checksum byte".
  std::string_view title;
  /// The view's legend entry, which parts that look alike share: "delimiters".
  std::string_view legend;
};

/// Every part of a frame, in the order of ByteRole: the one list of them, from which the view
/// takes its notes and its legend and against which its style sheet is checked.
inline constexpr RoleWords kRoleWords[] = {
    {protocol::ByteRole::kOutside, "outside", "outside the frame", "outside a frame"},
    {protocol::ByteRole::kStart, "start", "start delimiter", "delimiters"},
    {protocol::ByteRole::kLead, "lead", "content lead byte", "lead bytes"},
    {protocol::ByteRole::kBody, "body", "body lead byte", "lead bytes"},
    {protocol::ByteRole::kCommand, "command", "command", "command"},
    {protocol::ByteRole::kParameter, "parameter", "parameter byte", "parameter"},
    {protocol::ByteRole::kLength, "length", "data length", "data length"},
    {protocol::ByteRole::kData, "data", "data byte", "data"},
    {protocol::ByteRole::kChecksum, "checksum", "checksum byte", "checksum"},
    {protocol::ByteRole::kContent, "content", "content byte", "content too short for a request"},
    {protocol::ByteRole::kEnd, "end", "end delimiter", "delimiters"},
};

/// True when `kRoleWords` lists every role once, in the order of ByteRole.
constexpr bool roles_in_order() {
  if (std::size(kRoleWords) != protocol::kByteRoleCount) {
    return false;
  }
  for (std::size_t i = 0; i < protocol::kByteRoleCount; ++i) {
    if (kRoleWords[i].role != static_cast<protocol::ByteRole>(i)) {
      return false;
    }
  }
  return true;
}
static_assert(roles_in_order());

/// The name of a byte's part of the frame, as the view styles it ("command", "checksum").
std::string_view role_name(protocol::ByteRole role);

/// The command's name: "write-variable", "brightness", "display", or "command" for others.
std::string_view command_name(std::uint8_t command);

/// The explanation of one decoded request, its line included: `effect` is what the panel made of
/// it (nothing for a request that is not well formed), `reply_command` what it answered with
/// under `behaviour`.
Explanation explain(const protocol::DecodedRequest& decoded, const std::optional<Effect>& effect,
                    std::uint8_t reply_command, const PanelBehaviour& behaviour);

/// The bytes as they arrived, escape pairs in parentheses, the checksum in brackets:
/// "C0 01 80 (1B E0) 00 00 02 32 01 [01 75] C1".
std::string marked_hex(const std::vector<protocol::FrameByte>& bytes);

/// Appends the bytes past those listed, in the words of the line: "and 1 more byte", "and 9
/// more bytes".
void append_unexplained_words(std::string& out, std::size_t count);

/// Appends the checksum's verdict, in the words of the line: "checksum 0x0175 ok", "checksum
/// 0xC0C0 wrong, the body sums to 0xC100".
void append_checksum_words(std::string& out, const protocol::ChecksumCheck& checksum);

/// The explanation's fields as one line: command, parameter, meaning, bytes, checksum and reply.
std::string explanation_line(const Explanation& explanation);

/// A text in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text);

/// The state of the panel at `address` as a table, for when the simulator stops.
std::string describe_state(const std::string& address, const PanelState& state);

/// Each panel's state, a text each; in a fleet, the panels nothing reached are counted in a last
/// text, not listed.
std::vector<std::string> describe_fleet(const std::vector<Panel>& panels);

}  // namespace lumenpanel
