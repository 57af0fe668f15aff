/*
 * Checks how a simulated panel handles a request, first in its parts and then as a whole. decide
 * turns a request into an effect, which is a change or a refusal, and commit applies that effect
 * to the panel's state. handle_request takes a raw frame through the full flow, and its cases
 * compare the explanation, the reply, the state and the verdict together. Expected effects are
 * written as words, which effect_text produces from the real ones.
 */
#include "lumenpanel/panel.h"

#include <gtest/gtest.h>

#include <string>

#include "from_hex.h"
#include "link/hex.h"
#include "lumenpanel/answer.h"
#include "lumenpanel/explain.h"

namespace lumenpanel {

namespace {

// An effect in words, as a table can state it.
std::string effect_text(const Effect& effect) {
  if (const auto* write = std::get_if<WriteVariable>(&effect)) {
    return "write " + std::to_string(write->variable) + " " + lumenpanel::quoted(write->text);
  }
  if (const auto* brightness = std::get_if<SetBrightness>(&effect)) {
    return "brightness " + std::to_string(brightness->percent);
  }
  if (const auto* display = std::get_if<SetDisplay>(&effect)) {
    return display->on ? "display on" : "display off";
  }
  // Whatever is not one of the three changes must be a Refusal. If Effect gained another
  // alternative without a branch above, std::get would throw here.
  switch (std::get<Refusal>(effect)) {
    case Refusal::kUnknownCommand:
      return "refused: unknown command";
    case Refusal::kDataNotAccepted:
      return "refused: data not accepted";
    case Refusal::kNoSuchVariable:
      return "refused: no such variable";
  }
  // Reached only by a Refusal value that the switch does not name; the "?" then matches no
  // expected text.
  return "?";
}

// A refusal's text has to begin with "refused", because the test also derives from it whether the
// effect is carried out.
struct DecideCase {
  const char* name;
  protocol::Request request;
  const char* effect;
};

TEST(Decide, EachCommandAndEachDataThePanelRefuses) {
  // In a write, the parameter's high byte must be 0x01 and its low byte is the variable: 0x0103 is
  // variable 3, 0x01FF is 255. Variable 0 has a refusal of its own, while 0x0201 counts as data
  // not accepted. The data must end in a NUL, which is not part of the text, though an earlier NUL
  // is. The text arrives in code page 1250 and is kept as UTF-8, so 0x9E becomes C5 BE.
  const DecideCase cases[] = {
      {"write", {0x68, 0x0103, {'H', 'i', 0x00}}, "write 3 \"Hi\""},
      {"write, code page 1250", {0x68, 0x01FF, {0x9E, 0x00}}, "write 255 \"\xC5\xBE\""},
      {"write, empty text", {0x68, 0x0101, {0x00}}, "write 1 \"\""},
      {"write, a NUL inside the text",
       {0x68, 0x0101, {'a', 0x00, 'b', 0x00}},
       "write 1 \"a\\x00b\""},
      {"write to variable 0", {0x68, 0x0100, {'x', 0x00}}, "refused: no such variable"},
      {"write, another parameter high byte",
       {0x68, 0x0201, {'x', 0x00}},
       "refused: data not accepted"},
      {"write without its terminator", {0x68, 0x0101, {'x'}}, "refused: data not accepted"},
      {"write without data", {0x68, 0x0101, {}}, "refused: data not accepted"},
      {"brightness 0", {0xC0, 0, {0, 0x01}}, "brightness 0"},
      {"brightness 100", {0xC0, 0, {100, 0x01}}, "brightness 100"},
      {"brightness 101", {0xC0, 0, {101, 0x01}}, "refused: data not accepted"},
      {"brightness, wrong trailer", {0xC0, 0, {50, 0x02}}, "refused: data not accepted"},
      {"brightness, one byte", {0xC0, 0, {50}}, "refused: data not accepted"},
      {"display off", {0xA0, 0, {0xFF, 0x00, 0xFE, 0x00}}, "display off"},
      {"display on", {0xA0, 0, {0xFF, 0x00, 0xFE, 0x01}}, "display on"},
      {"display, other data", {0xA0, 0, {0xFF, 0x00, 0xFE, 0x02}}, "refused: data not accepted"},
      {"display, short data", {0xA0, 0, {0xFF, 0x00, 0xFE}}, "refused: data not accepted"},
      {"unknown command", {0x42, 0x001B, {}}, "refused: unknown command"},
      {"the acknowledgement as a request", {0x08, 0, {}}, "refused: unknown command"},
  };
  for (const DecideCase& c : cases) {
    const Effect effect = decide(c.request);
    EXPECT_EQ(effect_text(effect), c.effect) << c.name;
    // carries_out must agree with the kind of effect: true for the three changes, false for each
    // refusal.
    EXPECT_EQ(carries_out(effect), !std::string(c.effect).starts_with("refused")) << c.name;
  }
}

TEST(Commit, MakesTheOneChangeAndARefusalNone) {
  PanelState state;
  commit(state, WriteVariable{7, "Hello"});
  commit(state, SetBrightness{40});
  commit(state, SetDisplay{false});
  // Copied before the refusal is committed, so that the variables can be compared with what they
  // were.
  const PanelState changed = state;
  commit(state, Refusal::kNoSuchVariable);
  EXPECT_EQ(state.variables, changed.variables);
  EXPECT_EQ(state.variables[7], "Hello");
  EXPECT_EQ(state.brightness, 40);
  EXPECT_FALSE(state.display_on);
  // Together with the check of variable 7 this shows that the write touched no other variable.
  EXPECT_EQ(std::count_if(state.variables.begin(), state.variables.end(),
                          [](const auto& variable) { return variable.has_value(); }),
            1);
  EXPECT_EQ(state.requests, 0u);  // counting is the request flow's
}

// What the request flow makes of one frame on a fresh panel with a behaviour.
struct FlowCase {
  const char* name;
  // The whole frame as it arrives, with its markers and checksum, so a case can also hold bytes
  // that are no valid request.
  protocol::Bytes frame;
  PanelBehaviour behaviour;
  /// The explanation line, without the bytes; the reply frame (empty: none); whether variable 1
  /// was written, how many requests were counted, and the verdict kept.
  const char* line;
  const char* reply;
  bool written;
  std::uint64_t requests;
  RequestVerdict verdict;
};

TEST(HandleRequest, TheStateChangesOnlyWhenThePanelAcknowledges) {
  // Writes "Hi" to variable 1, the variable whose state the test looks at after each case.
  const protocol::Bytes write =
      protocol::build_packet(0x68, 0x0101, protocol::Bytes{'H', 'i', 0x00});
  // The last checksum byte of a reply is 0x80 plus its command: 0x88 for 0x08, 0x95 for 0x15. For
  // 0x40 it would be 0xC0, the byte that opens a frame, so it is sent as 1B E0. A reply command
  // other than 0x08 leaves the variable unwritten but the request still counts; a request the
  // panel itself refuses does not count. Silence and a spoilt reply do not undo the write, and
  // truncation wins when garbling is set too.
  const FlowCase cases[] = {
      {"acknowledged",
       write,
       {},
       "write-variable 0x68, parameter 0x0101: variable 1 = \"Hi\"",
       "C0 01 80 08 00 00 00 00 88 C1",
       true,
       1,
       RequestVerdict::kApplied},
      {"refused by --reply-command",
       write,
       {.reply_command = 0x15},
       "write-variable 0x68, parameter 0x0101: variable 1 = \"Hi\"",
       "C0 01 80 15 00 00 00 00 95 C1",
       false,
       1,
       RequestVerdict::kRefused},
      {"another reply command",
       write,
       {.reply_command = 0x40},
       "write-variable 0x68, parameter 0x0101: variable 1 = \"Hi\"",
       "C0 01 80 40 00 00 00 00 1B E0 C1",
       false,
       1,
       RequestVerdict::kRefused},
      {"silent",
       write,
       {.silent = true},
       "write-variable 0x68, parameter 0x0101: variable 1 = \"Hi\"",
       "",
       true,
       1,
       RequestVerdict::kApplied},
      {"garbled",
       write,
       {.garble = true},
       "write-variable 0x68, parameter 0x0101: variable 1 = \"Hi\"",
       "C0 01 80 08 00 00 00 00 89 C1",
       true,
       1,
       RequestVerdict::kApplied},
      // The panel carries the write out; only the reply that says so is cut short.
      {"truncated",
       write,
       {.garble = true, .truncate = true},
       "write-variable 0x68, parameter 0x0101: variable 1 = \"Hi\"",
       "C0 01 80 C1",
       true,
       1,
       RequestVerdict::kApplied},
      {"variable 0",
       protocol::build_packet(0x68, 0x0100, protocol::Bytes{'x', 0x00}),
       {},
       "write-variable 0x68, parameter 0x0100: no variable 0: the panel's variables are 1 to 255",
       "C0 01 80 15 00 00 00 00 95 C1",
       false,
       0,
       RequestVerdict::kRefused},
      {"data not accepted",
       protocol::build_packet(0xC0, 0, protocol::Bytes{101, 0x01}),
       {},
       "brightness 0xC0, parameter 0x0000: data the panel does not accept",
       "C0 01 80 15 00 00 00 00 95 C1",
       false,
       0,
       RequestVerdict::kRefused},
      {"not well formed",
       protocol::from_hex("C0 01 80 08 00 00 00 00 89 C1"),
       {},
       "command 0x08, parameter 0x0000: invalid request (checksum 0x0089 but the body sums to "
       "0x0088)",
       "C0 01 80 15 00 00 00 00 95 C1",
       false,
       0,
       RequestVerdict::kInvalid},
      {"not a frame",
       protocol::from_hex("FF C0 C1"),
       {.silent = true},
       "invalid frame (no complete frame)",
       "",
       false,
       0,
       RequestVerdict::kInvalid},
  };
  for (const FlowCase& c : cases) {
    // A new state for each case, so the count of requests and the verdict come from this one
    // frame.
    PanelState state;
    const RequestOutcome outcome = handle_request(state, c.frame, c.behaviour);
    const std::string line = explanation_line(outcome.explanation);
    // The explanation is compared up to its first semicolon, which leaves out the bytes. A line
    // without a semicolon is compared whole, since substr then runs to the end.
    EXPECT_EQ(line.substr(0, line.find(';')), c.line) << c.name;
    // No reply shows as empty text, which is what the silent cases expect.
    EXPECT_EQ(outcome.reply ? net::hex(*outcome.reply) : "", c.reply) << c.name;
    EXPECT_EQ(state.variables[1].has_value(), c.written) << c.name;
    EXPECT_EQ(state.requests, c.requests) << c.name;
    // A request counts exactly when its explanation is valid, even if the configured reply then
    // refuses it. The comparison relies on the cases expecting a count of 0 or 1.
    EXPECT_EQ(outcome.explanation.valid, c.requests == 1) << c.name;
    EXPECT_EQ(state.last_request, c.verdict) << c.name;
  }
}

}  // namespace

}  // namespace lumenpanel
