/*
 * Checks the frame format in both directions. build_packet puts lead bytes, command, parameter,
 * length, data and checksum between C0 and C1 and escapes any C0, C1 or 1B inside; decode_frame
 * takes the first frame of a run of bytes and undoes the escapes. judge_reply goes by the command
 * byte alone, and reply_complete only looks for an end delimiter. The hex text that the
 * comparisons rely on is tested last.
 */
#include "protocol/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/panic.h"
#include "from_hex.h"
#include "link/hex.h"

namespace protocol {

namespace {

// The data of a write-variable frame: `count` times the code page 1250 `letter`, and the end.
Bytes text_data(std::uint8_t letter, std::size_t count) {
  // The length byte counts the end byte too: 42 letters give 43, or 2B.
  Bytes data(count, letter);
  data.push_back(0x00);
  return data;
}

// `count` times the hex pair, each after a space: the long middle of a frame's text.
std::string repeated(const std::string& pair, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += " " + pair;
  }
  return text;
}

struct PacketCase {
  const char* name;
  std::uint8_t command;
  std::uint16_t parameter;
  Bytes data;
  std::string frame;
};

TEST(BuildPacket, WorkedFrames) {
  // An escape writes 1B and then the byte with bit 0x20 flipped, so command C0 becomes 1B E0.
  // Length and checksum count the bytes as they were before: for brightness 50, 80 + C0 + 00 + 00
  // + 02 + 32 + 01 = 0x0175.
  const PacketCase cases[] = {
      {"display on",
       0xA0,
       0,
       {0xFF, 0x00, 0xFE, 0x01},
       "C0 01 80 A0 00 00 04 FF 00 FE 01 03 22 C1"},
      {"display off",
       0xA0,
       0,
       {0xFF, 0x00, 0xFE, 0x00},
       "C0 01 80 A0 00 00 04 FF 00 FE 00 03 21 C1"},
      {"brightness 50", 0xC0, 0, {0x32, 0x01}, "C0 01 80 1B E0 00 00 02 32 01 01 75 C1"},
      {"brightness 0", 0xC0, 0, {0x00, 0x01}, "C0 01 80 1B E0 00 00 02 00 01 01 43 C1"},
      {"brightness 100", 0xC0, 0, {0x64, 0x01}, "C0 01 80 1B E0 00 00 02 64 01 01 A7 C1"},
      {"escaped parameter", 0x68, 0x011B, {0x78, 0x00}, "C0 01 80 68 01 1B 3B 02 78 00 01 7E C1"},
      {"empty data", 0x08, 0, {}, "C0 01 80 08 00 00 00 00 88 C1"},
      // A checksum byte equal to a delimiter is escaped: 80 + 40 + 00 + 00 + 01 + 00 = 0x00C1.
      {"checksum escape", 0x40, 0, {0x00}, "C0 01 80 40 00 00 01 00 00 1B E1 C1"},
      // So is its high byte, as long texts of high letters give: 42 "ž" sum to 0x1B01, 192 and
      // 193 "ţ" to 0xC02B and 0xC12A (the length bytes C1 and C2).
      {"checksum high byte 1B", 0x68, 0x0101, text_data(0x9E, 42),
       "C0 01 80 68 01 01 2B" + repeated("9E", 42) + " 00 1B 3B 01 C1"},
      {"checksum high byte C0", 0x68, 0x0101, text_data(0xFE, 192),
       "C0 01 80 68 01 01 1B E1" + repeated("FE", 192) + " 00 1B E0 2B C1"},
      {"checksum high byte C1", 0x68, 0x0101, text_data(0xFE, 193),
       "C0 01 80 68 01 01 C2" + repeated("FE", 193) + " 00 1B E1 2A C1"},
  };
  for (const PacketCase& c : cases) {
    EXPECT_EQ(net::hex(build_packet(c.command, c.parameter, c.data)), c.frame) << c.name;
  }
}

TEST(BuildPacket, ChecksumKeepsTheLowSixteenBits) {
  // 0x80 + 0xFF + 0xFF + 0xFF + 0xFF + 255 * 0xFF = 0x1027D: the sum wraps past 65535.
  const Bytes data(255, 0xFF);
  const Bytes frame = build_packet(0xFF, 0xFFFF, data);
  const Bytes content = *decode_frame(frame);
  // Around the data: two lead bytes, the command, two parameter bytes, the length and two checksum
  // bytes.
  ASSERT_EQ(content.size(), 255u + 8);
  EXPECT_EQ(content[5], 0xFF);
  EXPECT_EQ(content[content.size() - 2], 0x02);
  EXPECT_EQ(content[content.size() - 1], 0x7D);
}

TEST(BuildPacket, MoreDataThanTheLengthByteDescribesIsABrokenInvariant) {
  // 256 doesn't fit in the one length byte, so build_packet panics instead of returning a frame
  // that misstates its data.
  EXPECT_THROW(build_packet(0x68, 0x0101, Bytes(256, 0x41)), diagnostics::PanicUnwind);
  EXPECT_NO_THROW(build_packet(0x68, 0x0101, Bytes(255, 0x41)));
}

TEST(BuildPacket, DecodesBackToItsContent) {
  Bytes data;
  // The values 0 to 254 include C0, C1 and 1B, so the data needs all three escapes; command and
  // parameter hold the same three.
  for (int i = 0; i < 255; ++i) {
    data.push_back(static_cast<std::uint8_t>(i));
  }
  const Bytes content = *decode_frame(build_packet(0xC1, 0x1BC0, data));
  ASSERT_EQ(content.size(), data.size() + 8);
  EXPECT_EQ(net::hex(std::span(content).first(6)), "01 80 C1 1B C0 FF");
  EXPECT_TRUE(std::equal(data.begin(), data.end(), content.begin() + 6));
}

// No content means that no complete frame was found or that it was empty.
struct DecodeCase {
  const char* received;
  std::optional<const char*> content;
  ReplyVerdict verdict;
};

TEST(DecodeFrame, FirstFrameAndItsVerdict) {
  using enum ReplyVerdict;
  // The frame starts at the first C0, so in C0 C0 01 80 08 the second C0 is content and shifts 80
  // into the command's place. An escape byte with nothing after it stays as it is: in 1B 1B 1B the
  // first pair gives 3B and the last 1B remains. Two content bytes hold no command, hence
  // kInvalid.
  const DecodeCase cases[] = {
      {"FF FF C0 01 80 08 C1", "01 80 08", kAcknowledged},
      {"C0 01 80 1B 28 C1", "01 80 08", kAcknowledged},
      {"C0 01 80 08 1B C1", "01 80 08 1B", kAcknowledged},
      {"C0 C0 01 80 08 C1", "C0 01 80 08", kOtherCommand},
      {"C1 C0 01 80 08 C1", "01 80 08", kAcknowledged},
      {"C0 01 80 15 00 00 00 00 95 C1", "01 80 15 00 00 00 00 95", kOtherCommand},
      {"C0 01 80 08 C1 C0 01 80 15 C1", "01 80 08", kAcknowledged},
      {"C0 1B 1B 1B C1", "3B 1B", kInvalid},
      {"C0 01 80 C1", "01 80", kInvalid},
      // Wrong checksum, length and lead bytes: only the reply command counts.
      {"C0 02 03 08 FF C1", "02 03 08 FF", kAcknowledged},
      {"C0 C1", std::nullopt, kInvalid},
      {"C0 01 80", std::nullopt, kInvalid},
      {"01 80 08 C1", std::nullopt, kInvalid},
      {"01 02 C0", std::nullopt, kInvalid},
      {"", std::nullopt, kInvalid},
  };
  for (const DecodeCase& c : cases) {
    const Bytes received = from_hex(c.received);
    const std::optional<Bytes> content = decode_frame(received);
    ASSERT_EQ(content.has_value(), c.content.has_value()) << c.received;
    if (content) {
      EXPECT_EQ(net::hex(*content), *c.content) << c.received;
    }
    const JudgedReply judged = judge_reply(received);
    EXPECT_EQ(judged.verdict, c.verdict) << c.received;
    // An invalid reply may be too short to have a byte at kCommandOffset.
    if (judged.verdict != kInvalid) {
      EXPECT_EQ(judged.command, (*content)[kCommandOffset]) << c.received;
    }
  }
}

// No start delimiter is needed: C1 alone completes the reply, and whether it is valid is for
// judge_reply to say.
TEST(ReplyComplete, AnyEndDelimiterCompletesTheReply) {
  EXPECT_FALSE(reply_complete(from_hex("")));
  EXPECT_FALSE(reply_complete(from_hex("C0 01 80")));
  EXPECT_TRUE(reply_complete(from_hex("C1")));
  EXPECT_TRUE(reply_complete(from_hex("00 C1 C0")));
}

TEST(Hex, UppercasePairsSeparatedBySpaces) {
  EXPECT_EQ(net::hex(Bytes{}), "");
  EXPECT_EQ(net::hex(Bytes{0x0A}), "0A");
  EXPECT_EQ(net::hex(Bytes{0xC0, 0x01, 0x0A}), "C0 01 0A");
  EXPECT_EQ(net::hex(Bytes{0x00, 0xFF, 0xab}), "00 FF AB");
  // The same text where a log event formats its bytes.
  EXPECT_EQ(fmt::format("TX: {}.", net::HexBytes{Bytes{0xC0, 0x01, 0x0A}}), "TX: C0 01 0A.");
  EXPECT_EQ(fmt::format("RX: {}.", net::HexBytes{}), "RX: .");
}

}  // namespace

}  // namespace protocol
