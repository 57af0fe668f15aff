/*
 * Puts one decoded request, what the panel made of it and the reply it drew into words, and sums
 * up the panels' states at the end. The explain function fills an Explanation field by field and
 * composes its one-line form last, since that line is built from the other fields. The append
 * helpers write into a string the caller owns, so a line grows in place without a temporary for
 * each piece. Nothing here keeps state between calls.
 */
#include "lumenpanel/explain.h"

#include "text/format.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "link/hex.h"
#include "protocol/commands.h"
#include "text/escape.h"

namespace lumenpanel {

namespace {

// The words of every request are written with plain appends where fmt would parse its format
// string for each request anew: the simulator explains tens of thousands a second.

// A byte as "0x" and its two hex digits: "0x68".
void append_byte_code(std::string& out, std::uint8_t byte) {
  out += "0x";
  net::append_hex(out, std::span(&byte, 1));
}

// A 16-bit value as "0x" and its four hex digits, its high byte first: "0x0103".
void append_word_code(std::string& out, std::uint16_t value) {
  const std::array<std::uint8_t, 2> bytes = {static_cast<std::uint8_t>(value >> 8),
                                             static_cast<std::uint8_t>(value & 0xFF)};
  out += "0x";
  // The two bytes go in separate calls because append_hex puts a space between the bytes of a
  // longer span, which would give "0x01 03" instead of "0x0103".
  net::append_hex(out, std::span(bytes).first(1));
  net::append_hex(out, std::span(bytes).last(1));
}

// What a request does, or why it does nothing, in words.
std::string meaning_of(const protocol::DecodedRequest& decoded,
                       const std::optional<Effect>& effect) {
  // No effect means the request was not well formed. If its fields could still be read the words
  // blame the request, otherwise the frame itself.
  if (!effect) {
    return fmt::format("invalid {} ({})", decoded.fields ? "request" : "frame", decoded.fault);
  }
  if (const auto* write = std::get_if<WriteVariable>(&*effect)) {
    std::string meaning = "variable ";
    meaning += std::to_string(write->variable);
    meaning += " = ";
    meaning += quoted(write->text);
    return meaning;
  }
  if (const auto* brightness = std::get_if<SetBrightness>(&*effect)) {
    return fmt::format("brightness {}%", brightness->percent);
  }
  if (const auto* display = std::get_if<SetDisplay>(&*effect)) {
    return display->on ? "display on" : "display off";
  }
  // Only a refusal may be left by now: std::get throws on any other alternative, so a new kind of
  // effect needs its own branch above.
  switch (std::get<Refusal>(*effect)) {
    case Refusal::kUnknownCommand:
      return "unknown command";
    case Refusal::kDataNotAccepted:
      return "data the panel does not accept";
    case Refusal::kNoSuchVariable:
      return "no variable 0: the panel's variables are 1 to 255";
  }
  return "unknown command";
}

// A silent panel returns first, so no delay or damage is mentioned for a reply that is never sent.
// Truncation takes precedence over a wrong checksum when both are set, and a delay is added to
// either.
std::string reply_words(std::uint8_t command, bool chosen, const PanelBehaviour& behaviour) {
  if (behaviour.silent) {
    return "none (--silent)";
  }
  std::string words = command == protocol::ACK        ? "ACK "
                      : command == protocol::kRefusal ? "refusal "
                                                      : "command ";
  append_byte_code(words, command);
  // The option is credited only when the request was carried out; a refusal code sent for a bad
  // request was not picked by it.
  if (chosen && command != protocol::ACK) {
    words += " (--reply-command)";
  }
  if (behaviour.truncate) {
    fmt::format_to(std::back_inserter(words), " cut short to its lead bytes, {} (--truncate)",
                   net::HexBytes{protocol::build_cut_reply()});
  } else if (behaviour.garble) {
    words += " with a wrong checksum (--garble)";
  }
  if (behaviour.delay.count() > 0) {
    fmt::format_to(std::back_inserter(words), " after {} ms (--delay)", behaviour.delay.count());
  }
  return words;
}

// An escaped byte is one decoded entry but took two bytes on the wire.
std::size_t arrived_size(const protocol::FrameByte& byte) {
  return byte.escaped ? 2 : 1;
}

// A byte or an escape pair as it arrived: "C0", "1B E0".
void append_raw_hex(std::string& out, const protocol::FrameByte& byte) {
  if (byte.escaped) {
    // The entry holds the decoded value, so applying the mask again restores the second byte as it
    // was sent.
    const std::array<std::uint8_t, 2> pair = {
        protocol::kEscapeByte, static_cast<std::uint8_t>(byte.value ^ protocol::kEscapeMask)};
    net::append_hex(out, pair);
  } else {
    net::append_hex(out, std::span(&byte.value, 1));
  }
}

// The bytes as marked_hex gives them, appended to `out`.
void append_marked_hex(std::string& out, const std::vector<protocol::FrameByte>& bytes) {
  // Three characters a byte cover two digits and a space, and eight more the brackets. An escape
  // pair needs five beyond that, so the string may still grow.
  out.reserve(out.size() + 3 * bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const bool checksum = bytes[i].role == protocol::ByteRole::kChecksum;
    if (i > 0) {
      out += ' ';
    }
    // The bracket opens where a run of checksum bytes begins and closes where it ends, so 01 and
    // 75 give "[01 75]". It stands outside the parentheses of an escaped byte.
    if (checksum && (i == 0 || bytes[i - 1].role != protocol::ByteRole::kChecksum)) {
      out += '[';
    }
    if (bytes[i].escaped) {
      out += '(';
      append_raw_hex(out, bytes[i]);
      out += ')';
    } else {
      append_raw_hex(out, bytes[i]);
    }
    // The size test comes first so that a run ending the list is closed without reading past it.
    if (checksum && (i + 1 == bytes.size() || bytes[i + 1].role != protocol::ByteRole::kChecksum)) {
      out += ']';
    }
  }
}

}  // namespace

// The role is used directly as an index, which holds because the table's order is asserted at
// compile time. A value outside the enumeration would read past the table.
std::string_view role_name(protocol::ByteRole role) {
  return kRoleWords[static_cast<std::size_t>(role)].name;
}

std::string_view command_name(std::uint8_t command) {
  switch (command) {
    case protocol::kWriteVariableCommand:
      return "write-variable";
    case protocol::kBrightnessCommand:
      return "brightness";
    case protocol::kDisplayCommand:
      return "display";
    default:
      return "command";
  }
}

Explanation explain(const protocol::DecodedRequest& decoded, const std::optional<Effect>& effect,
                    std::uint8_t reply_command, const PanelBehaviour& behaviour) {
  Explanation explanation;
  if (decoded.fields) {
    explanation.command = decoded.fields->command;
    explanation.parameter = decoded.fields->parameter;
  }
  explanation.meaning = meaning_of(decoded, effect);
  explanation.valid = effect && carries_out(*effect);
  if (effect) {
    if (const auto* write = std::get_if<WriteVariable>(&*effect)) {
      explanation.text = write->text;
    }
  }
  // The limit counts decoded entries, but the remainder is counted in bytes as they arrived. With
  // 515 entries, one of the last three escaped, 512 are listed and 4 bytes are reported as
  // unexplained.
  const std::size_t listed = std::min(decoded.bytes.size(), kExplainedBytes);
  const auto rest = decoded.bytes.begin() + static_cast<std::ptrdiff_t>(listed);
  explanation.bytes.assign(decoded.bytes.begin(), rest);
  for (auto it = rest; it != decoded.bytes.end(); ++it) {
    explanation.unexplained += arrived_size(*it);
  }
  explanation.checksum = decoded.checksum;
  // Needs the validity set above, which decides whether the reply code counts as chosen.
  explanation.reply = reply_words(reply_command, explanation.valid, behaviour);
  explanation.line = explanation_line(explanation);
  return explanation;
}

std::string marked_hex(const std::vector<protocol::FrameByte>& bytes) {
  std::string out;
  append_marked_hex(out, bytes);
  return out;
}

void append_unexplained_words(std::string& out, std::size_t count) {
  out += "and ";
  out += std::to_string(count);
  out += count == 1 ? " more byte" : " more bytes";
}

void append_checksum_words(std::string& out, const protocol::ChecksumCheck& checksum) {
  out += "checksum ";
  append_word_code(out, checksum.stated);
  if (checksum.stated == checksum.computed) {
    out += " ok";
  } else {
    out += " wrong, the body sums to ";
    append_word_code(out, checksum.computed);
  }
}

std::string explanation_line(const Explanation& explanation) {
  std::string line;
  line.reserve(explanation.meaning.size() + explanation.reply.size() +
               4 * explanation.bytes.size() + 96);
  // Without readable fields the line starts at the meaning.
  if (explanation.command) {
    line += command_name(*explanation.command);
    line += ' ';
    append_byte_code(line, *explanation.command);
    line += ", parameter ";
    // The parameter is set together with the command in explain, so the zero stands in only for an
    // Explanation filled some other way.
    append_word_code(line, explanation.parameter.value_or(0));
    line += ": ";
  }
  line += explanation.meaning;
  line += "; ";
  append_marked_hex(line, explanation.bytes);
  if (explanation.unexplained > 0) {
    line += ' ';
    append_unexplained_words(line, explanation.unexplained);
  }
  if (const auto& checksum = explanation.checksum) {
    line += "; ";
    append_checksum_words(line, *checksum);
  }
  line += "; reply ";
  line += explanation.reply;
  return line;
}

std::string quoted(std::string_view text) {
  std::string backslashed;
  backslashed.reserve(text.size());
  for (const char c : text) {
    // Quotes and backslashes each gain a backslash, so a"b becomes "a\"b" and the closing quote
    // stays unambiguous.
    if (c == '"' || c == '\\') {
      backslashed += '\\';
    }
    backslashed += c;
  }
  // The control characters' escapes come last, so that their backslashes stay single.
  return fmt::format("\"{}\"", text::escape_controls(backslashed));
}

std::string describe_state(const std::string& address, const PanelState& state) {
  std::string out =
      fmt::format("panel {}: display {}, brightness {}, {} request{}\n", address,
                  state.display_on ? "on" : "off",
                  state.brightness ? fmt::format("{}%", *state.brightness) : "not set",
                  state.requests, state.requests == 1 ? "" : "s");
  bool any = false;
  // Slots are indexed by variable number and start at 1, as there is no variable 0. An empty slot
  // was never written and is left out.
  for (std::size_t variable = 1; variable < state.variables.size(); ++variable) {
    if (state.variables[variable]) {
      fmt::format_to(std::back_inserter(out), "  variable {:>3} = {}\n", variable,
                     quoted(*state.variables[variable]));
      any = true;
    }
  }
  if (!any) {
    out += "  no variable written\n";
  }
  return out;
}

std::vector<std::string> describe_fleet(const std::vector<Panel>& panels) {
  std::vector<std::string> texts;
  std::size_t quiet = 0;
  for (const Panel& panel : panels) {
    // A lone panel is described even when nothing reached it.
    if (panels.size() > 1 && untouched(panel.state)) {
      ++quiet;
    } else {
      texts.push_back(describe_state(panel.address, panel.state));
    }
  }
  // With no text yet, every panel was counted as quiet, and there are at least two, so the plural
  // is right. Otherwise the count covers the rest: five panels with two reached give "the other 3
  // panels". An empty fleet yields no text.
  if (quiet > 0 && texts.empty()) {
    texts.push_back(fmt::format("no request reached any of the {} panels\n", quiet));
  } else if (quiet > 0) {
    texts.push_back(
        fmt::format("no request reached the other {} panel{}\n", quiet, quiet == 1 ? "" : "s"));
  }
  return texts;
}

}  // namespace lumenpanel
