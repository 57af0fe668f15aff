/*
 * Checks the frames that write text into a panel's variables, first one frame at a time as bytes,
 * then whole runs of texts as labels, warnings and refusals. Texts are encoded to CP1250 before
 * they are framed, and lengths count the encoded bytes. text_frames gives either all the frames or
 * a refusal, and warnings come with both; plan flattens the two results into one struct so that
 * they compare as plain strings.
 */
#include "text_commands.h"

#include <gtest/gtest.h>

#include "link/hex.h"
#include "protocol/cp1250.h"

namespace lumenctl {

namespace {

TEST(BuildWriteVarPacket, WorkedFrames) {
  struct Case {
    std::uint8_t variable;
    const char* text;
    const char* frame;
  };
  // The length byte counts the terminating zero: "Hello" has 5 bytes and gives 06, an empty text
  // gives 01. Variables 27, 192 and 193 equal the escape and delimiter bytes and are escaped like
  // data, as is the text byte C1 that U+00C1 becomes in CP1250. For "Hello" the bytes from 80 to
  // the terminator add up to 0x02E6.
  const Case cases[] = {
      {3, "Hello", "C0 01 80 68 01 03 06 48 65 6C 6C 6F 00 02 E6 C1"},
      {1, "", "C0 01 80 68 01 01 01 00 00 EB C1"},
      {2, "", "C0 01 80 68 01 02 01 00 00 EC C1"},
      {3, "", "C0 01 80 68 01 03 01 00 00 ED C1"},
      {1, "A", "C0 01 80 68 01 01 02 41 00 01 2D C1"},
      {5, "\u00c1", "C0 01 80 68 01 05 02 1B E1 00 01 B1 C1"},
      {255, "", "C0 01 80 68 01 FF 01 00 01 E9 C1"},
      {27, "", "C0 01 80 68 01 1B 3B 01 00 01 05 C1"},
      {192, "", "C0 01 80 68 01 1B E0 01 00 01 AA C1"},
      {193, "", "C0 01 80 68 01 1B E1 01 00 01 AB C1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(net::hex(build_write_var_packet(c.variable, protocol::encode_cp1250(c.text))),
              c.frame)
        << int{c.variable};
  }
}

TEST(BuildWriteVarPacket, LongestTextThatFitsOneFrame) {
  const protocol::Bytes text(254, 'x');
  // Nothing in this frame needs escaping, so the length byte stands at index 6 and the size can be
  // counted: 7 bytes up to the length, 254 of text, the terminator, 2 of checksum and the end make
  // 265. One more text byte would need a length of 256, which does not fit the byte.
  const protocol::Bytes frame = build_write_var_packet(7, text);
  EXPECT_EQ(frame[6], 0xFF);  // data length: 254 text bytes and the terminator
  EXPECT_EQ(frame.size(), 254u + 11);
}

}  // namespace

namespace {

using Kind = TextWarning::Kind;

// What text_frames gives, in words: the frames' labels with the warnings' messages, or the
// warnings' messages and the refusal.
struct Planned {
  std::vector<std::string> labels;
  std::vector<std::string> warnings;
  std::string refusal;
};

Planned plan(std::uint8_t start, const std::vector<std::string>& texts) {
  Planned planned;
  const auto frames = text_frames(start, texts);
  // Points into whichever alternative frames holds, so that one loop serves both; frames must
  // outlive that loop.
  const std::vector<TextWarning>* warnings = nullptr;
  if (const auto* run = std::get_if<TextFrames>(&frames)) {
    for (const net::LabelledFrame& frame : run->frames) {
      planned.labels.push_back(frame.label);
    }
    warnings = &run->warnings;
  } else {
    const auto& refusal = std::get<TextRefusal>(frames);
    planned.refusal = refusal.message;
    warnings = &refusal.warnings;
  }
  for (const TextWarning& warning : *warnings) {
    planned.warnings.push_back(warning_message(warning));
  }
  return planned;
}

std::vector<std::string> repeated_texts(std::size_t count) {
  return std::vector<std::string>(count, "t");
}

TEST(TextFrames, RunsAndTheirChecks) {
  EXPECT_TRUE(plan(1, {}).labels.empty());
  // The last variable is start + count - 1: 200 + 56 - 1 = 255 still fits, and one text more does
  // not.
  EXPECT_EQ(plan(200, repeated_texts(56)).labels.back(), "variable 255");
  EXPECT_EQ(plan(200, repeated_texts(57)).refusal,
            "57 texts starting at variable 200 run past variable 255");
  // 256 would be 0 in eight bits, so the count has to be checked in a wider type.
  const Planned all = plan(1, repeated_texts(256));
  EXPECT_EQ(all.refusal, "256 texts starting at variable 1 run past variable 255");
  EXPECT_TRUE(all.warnings.empty());

  // Each text's warnings in order, the replaced characters first; a text too long for a frame
  // is refused after them, and the texts after it are not looked at.
  const Planned mixed =
      plan(7, {std::string(33, 'x'), "\u00bfa\u00bf", std::string(255, 'y'), "\u00bf"});
  // The texts go to variables 7, 8, 9 and 10. The two replaced characters belong to variable 8 and
  // are listed as often as they occur. Variable 9 gets its length warning before the refusal, and
  // variable 10 adds nothing because the work stopped there.
  EXPECT_EQ(mixed.warnings,
            (std::vector<std::string>{
                "variable 7: text length 33 exceeds 32 bytes, panel may reject it",
                "characters not representable in CP1250 replaced with '?': \u00bf\u00bf",
                "variable 9: text length 255 exceeds 32 bytes, panel may reject it"}));
  EXPECT_EQ(mixed.refusal, "variable 9: text length 255 exceeds 254 bytes, too long for one frame");
  // The highest variable may be the start as long as a single text follows.
  EXPECT_EQ(plan(255, {"ok"}).labels, std::vector<std::string>{"variable 255"});
}

}  // namespace

}  // namespace lumenctl
