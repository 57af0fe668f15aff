/*
 * Checks the wording of explanations: a request goes through handle_request with chosen fault
 * options, and the Explanation it returns is turned into one line. That line gives the verdict,
 * the bytes with the checksum in brackets, whether the checksum holds, and the reply. Long
 * requests are cut after kExplainedBytes entries. Quoting and the summary of several panels are
 * tested on their own.
 */
#include "lumenpanel/explain.h"

#include <gtest/gtest.h>

#include <string>

#include "from_hex.h"
#include "lumenpanel/answer.h"

namespace lumenpanel {

namespace {

// The state is new for each call, so no line depends on an earlier request.
std::string line_of(const protocol::Bytes& received, const PanelBehaviour& behaviour = {}) {
  PanelState state;
  return explanation_line(handle_request(state, received, behaviour).explanation);
}

TEST(ExplanationLine, WordsOfTheVerdictAndTheReply) {
  // The checksum sums from 80 on, without the lead byte 01: 80 + A0 + 00 + 00 + 04 + FF + 00 + FE
  // + 01 = 0x0322.
  const protocol::Bytes display_on =
      protocol::from_hex("C0 01 80 A0 00 00 04 FF 00 FE 01 03 22 C1");
  // Fault options show only where they act: a reply cut short has no checksum left to garble, so
  // --garble goes unmentioned, and --reply-command doesn't touch the refusal of a bad request,
  // which stays 0x15.
  const struct {
    const char* name;
    protocol::Bytes received;
    PanelBehaviour behaviour;
    const char* line;
  } cases[] = {
      {"acknowledged",
       display_on,
       {},
       "display 0xA0, parameter 0x0000: display on; C0 01 80 A0 00 00 04 FF 00 FE 01 [03 22] C1; "
       "checksum 0x0322 ok; reply ACK 0x08"},
      {"every fault mode",
       display_on,
       {.reply_command = 0x15, .garble = true, .delay = std::chrono::milliseconds(300)},
       "display 0xA0, parameter 0x0000: display on; C0 01 80 A0 00 00 04 FF 00 FE 01 [03 22] C1; "
       "checksum 0x0322 ok; reply refusal 0x15 (--reply-command) with a wrong checksum (--garble) "
       "after 300 ms (--delay)"},
      {"truncated, which leaves nothing to garble",
       display_on,
       {.reply_command = 0x15, .garble = true, .truncate = true},
       "display 0xA0, parameter 0x0000: display on; C0 01 80 A0 00 00 04 FF 00 FE 01 [03 22] C1; "
       "checksum 0x0322 ok; reply refusal 0x15 (--reply-command) cut short to its lead bytes, "
       "C0 01 80 C1 (--truncate)"},
      {"silent",
       display_on,
       {.silent = true},
       "display 0xA0, parameter 0x0000: display on; C0 01 80 A0 00 00 04 FF 00 FE 01 [03 22] C1; "
       "checksum 0x0322 ok; reply none (--silent)"},
      {"wrong checksum",
       protocol::from_hex("C0 01 80 A0 00 00 04 FF 00 FE 01 03 23 C1"),
       {},
       "display 0xA0, parameter 0x0000: invalid request (checksum 0x0323 but the body sums to "
       "0x0322); C0 01 80 A0 00 00 04 FF 00 FE 01 [03 23] C1; checksum 0x0323 wrong, the body "
       "sums to 0x0322; reply refusal 0x15"},
      {"another reply command for a refused request",
       protocol::from_hex("C0 01 80 42 00 00 00 00 C2 C1"),
       {.reply_command = 0x40},
       "command 0x42, parameter 0x0000: unknown command; C0 01 80 42 00 00 00 [00 C2] C1; "
       "checksum 0x00C2 ok; reply refusal 0x15"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(line_of(c.received, c.behaviour), c.line) << c.name;
  }
}

TEST(ExplanationLine, ARequestPastAScreenfulIsExplainedByItsFirstBytes) {
  // Junk as a flood sends it: no end delimiter in 64 KiB; then a frame whose text is all escape
  // pairs, each counted as the two bytes that arrived.
  const protocol::Bytes junk(65536, 0x00);
  const std::string junk_line = line_of(junk);
  std::string first = "00";
  for (std::size_t i = 1; i < kExplainedBytes; ++i) {
    first += " 00";
  }
  EXPECT_EQ(junk_line, "invalid frame (no complete frame); " + first + " and " +
                           std::to_string(65536 - kExplainedBytes) +
                           " more bytes; reply refusal 0x15");
  // One byte past them is one byte: the end delimiter of a frame one byte too long to list.
  protocol::Bytes one_past(kExplainedBytes, 0x00);
  one_past.push_back(0xC1);
  EXPECT_EQ(line_of(one_past),
            "invalid frame (no complete frame); " + first + " and 1 more byte; reply refusal 0x15");

  protocol::Bytes escaped = {0xC0, 0x01, 0x80};
  for (std::size_t i = 0; i < 600; ++i) {
    // E0 is C0 after the escape byte, so each pair decodes to C0.
    escaped.insert(escaped.end(), {0x1B, 0xE0});
  }
  const std::string line = line_of(escaped);
  // The three lead bytes and the pairs make 603 entries; those past kExplainedBytes are pairs of
  // two bytes each. The last two C0 are read as the checksum, and the body sums to 80 + 598 * C0 =
  // 0x1C100, of which the low sixteen bits are C100.
  EXPECT_TRUE(line.ends_with("(1B E0) and " + std::to_string(2 * (600 + 3 - kExplainedBytes)) +
                             " more bytes; checksum 0xC0C0 wrong, the body sums to 0xC100; reply "
                             "refusal 0x15"))
      << line;

  // The longest well-formed request, all of it escaped, is explained whole.
  PanelState state;
  const Explanation whole =
      handle_request(state, protocol::build_packet(0x68, 0x01C0, protocol::Bytes(255, 0xC0)), {})
          .explanation;
  EXPECT_EQ(whole.unexplained, 0u);
  // An escaped pair is one entry, so the size is that of the decoded content plus the two
  // delimiters.
  EXPECT_EQ(whole.bytes.size(), protocol::kContentOverhead + protocol::kMaxFrameData + 2);
}

TEST(Quoted, QuotesBackslashesAndControlCharactersAreEscaped) {
  // The backslash is doubled so that a literal \x1f in the text can't pass for an escaped control
  // byte. UTF-8 bytes stay as they are.
  EXPECT_EQ(quoted("say \"hi\" \\ \x1F\x7F\t\xC5\x99"),
            "\"say \\\"hi\\\" \\\\ \\x1f\\x7f\\x09\xC5\x99\"");
}

TEST(DescribeFleet, ThePanelsReachedAndACountOfTheOthers) {
  std::vector<Panel> panels(3);
  for (std::size_t i = 0; i < panels.size(); ++i) {
    panels[i].address = "127.0.0.1:" + std::to_string(1100 + i);
  }
  panels[1].state.variables[2] = "a\\b";
  // Brightness 0 is a set value, shown as 0% and unlike "not set".
  panels[1].state.brightness = 0;
  panels[1].state.display_on = false;
  panels[1].state.requests = 1;
  EXPECT_EQ(
      describe_fleet(panels),
      (std::vector<std::string>{"panel 127.0.0.1:1101: display off, brightness 0%, 1 request\n"
                                "  variable   2 = \"a\\\\b\"\n",
                                "no request reached the other 2 panels\n"}));
  EXPECT_EQ(describe_fleet({panels[0], panels[2]}),
            std::vector<std::string>{"no request reached any of the 2 panels\n"});
  // A lone panel is described even when no request reached it; with more, the unreached ones are
  // only counted.
  EXPECT_EQ(describe_fleet({panels[0]}),
            std::vector<std::string>{"panel 127.0.0.1:1100: display on, brightness not set, 0 "
                                     "requests\n  no variable written\n"});
}

}  // namespace

}  // namespace lumenpanel
