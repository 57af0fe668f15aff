/*
 * Decodes frames given as hex and builds replies, and compares both with worked bytes. One decode
 * yields the role of each received byte, the unescaped content, the fields, the two checksums and
 * the first fault, and the tests look at these from different sides. A frame runs from C0 to C1;
 * inside it, a byte equal to C0, C1 or 1B is sent as 1B followed by the byte plus 0x20. The
 * checksum adds the bytes from 80 up to the last data byte, so the lead byte before them is left
 * out.
 */
#include "protocol/request.h"

#include <gtest/gtest.h>

#include <string>

#include "from_hex.h"
#include "link/hex.h"
#include "lumenpanel/explain.h"

namespace protocol {

namespace {

// Joins the role names with single spaces, giving one word for each decoded byte; an escape pair
// is one decoded byte and so one word.
std::string roles(const std::vector<FrameByte>& bytes) {
  std::string out;
  for (const FrameByte& byte : bytes) {
    out += out.empty() ? "" : " ";
    out += lumenpanel::role_name(byte.role);
  }
  return out;
}

struct DecodeCase {
  const char* name;
  const char* received;
  // Round brackets enclose an escape pair and square brackets the checksum, as marked_hex writes
  // them.
  const char* marked;
  const char* roles;
  const char* fault;
};

TEST(DecodeRequest, EveryByteHasItsPartAndTheFirstFaultIsNamed) {
  // Without data the fields need 8 content bytes: lead, body, command, two of parameter, length
  // and two of checksum. Data is whatever lies between the length byte and the last two bytes, not
  // what the length byte claims, which is why a stated 5 can be compared with the 4 found. That
  // row's checksum is right (0x0323), so the length is its only fault.
  const DecodeCase cases[] = {
      {"escaped command", "C0 01 80 1B E0 00 00 02 32 01 01 75 C1",
       "C0 01 80 (1B E0) 00 00 02 32 01 [01 75] C1",
       "start lead body command parameter parameter length data data checksum checksum end", ""},
      // 80 + 68 + 01 + D6 + 01 + 00 = 0x01C0: the checksum's low byte is escaped.
      {"escaped checksum", "C0 01 80 68 01 D6 01 00 01 1B E0 C1",
       "C0 01 80 68 01 D6 01 00 [01 (1B E0)] C1",
       "start lead body command parameter parameter length data checksum checksum end", ""},
      {"bytes around the frame", "FF C0 01 80 08 00 00 00 00 88 C1 AA",
       "FF C0 01 80 08 00 00 00 [00 88] C1 AA",
       "outside start lead body command parameter parameter length checksum checksum end "
       "outside",
       ""},
      // Too short for a request's fields; an escape byte before the end stands for itself.
      {"short content", "C0 01 80 08 1B C1", "C0 01 80 08 1B C1",
       "start content content content content end",
       "content of 4 bytes is too short for a request"},
      {"no end delimiter", "C0 01 80", "C0 01 80", "start content content", "no complete frame"},
      // Fields are placed without an end delimiter too, yet the frame is not complete.
      {"fields without an end", "C0 01 80 08 00 00 00 00 88", "C0 01 80 08 00 00 00 [00 88]",
       "start lead body command parameter parameter length checksum checksum", "no complete frame"},
      {"no frame", "01 02", "01 02", "outside outside", "no complete frame"},
      {"empty frame", "FF C0 C1", "FF C0 C1", "outside start end", "no complete frame"},
      {"lead bytes", "C0 02 80 08 00 00 00 00 88 C1", "C0 02 80 08 00 00 00 [00 88] C1",
       "start lead body command parameter parameter length checksum checksum end",
       "lead bytes 02 80 instead of 01 80"},
      {"data length", "C0 01 80 A0 00 00 05 FF 00 FE 01 03 23 C1",
       "C0 01 80 A0 00 00 05 FF 00 FE 01 [03 23] C1",
       "start lead body command parameter parameter length data data data data checksum "
       "checksum end",
       "data length byte 5 but 4 data bytes"},
      {"checksum", "C0 01 80 08 00 00 00 00 89 C1", "C0 01 80 08 00 00 00 [00 89] C1",
       "start lead body command parameter parameter length checksum checksum end",
       "checksum 0x0089 but the body sums to 0x0088"},
  };
  for (const DecodeCase& c : cases) {
    const DecodedRequest decoded = decode_request(from_hex(c.received));
    EXPECT_EQ(lumenpanel::marked_hex(decoded.bytes), c.marked) << c.name;
    EXPECT_EQ(roles(decoded.bytes), c.roles) << c.name;
    EXPECT_EQ(decoded.fault, c.fault) << c.name;
  }
}

TEST(DecodeRequest, TheContentFieldsAndChecksumComeFromTheOneDecode) {
  // The content is what lies between the delimiters with escapes undone, checksum included: the
  // received 1B E0 appears as C0. The parameter is read high byte first, so 01 D6 gives 0x01D6.
  const DecodedRequest good = decode_request(from_hex("C0 01 80 68 01 D6 01 00 01 1B E0 C1"));
  EXPECT_EQ(net::hex(good.content), "01 80 68 01 D6 01 00 01 C0");
  ASSERT_TRUE(good.fields && good.checksum);
  EXPECT_EQ(good.fields->command, 0x68);
  EXPECT_EQ(good.fields->parameter, 0x01D6);
  EXPECT_EQ(net::hex(good.fields->data), "00");
  EXPECT_EQ(good.checksum->stated, 0x01C0);
  EXPECT_EQ(good.checksum->computed, 0x01C0);

  // A wrong checksum does not discard the decode: both values stay readable, the stated one from
  // the frame and the computed one from the body.
  const DecodedRequest wrong = decode_request(from_hex("C0 01 80 08 00 00 00 00 89 C1"));
  ASSERT_TRUE(wrong.checksum);
  EXPECT_EQ(wrong.checksum->stated, 0x0089);
  EXPECT_EQ(wrong.checksum->computed, 0x0088);

  // Three content bytes cannot hold the fields, so fields and checksum stay empty while the
  // content is still given. Callers must test both before reading them.
  const DecodedRequest short_content = decode_request(from_hex("C0 01 80 08 C1"));
  EXPECT_EQ(net::hex(short_content.content), "01 80 08");
  EXPECT_FALSE(short_content.fields);
  EXPECT_FALSE(short_content.checksum);
}

TEST(DecodeRequest, EveryByteThatArrivedIsAccountedFor) {
  // Escape pairs count twice, everything else once, however broken the frame.
  for (const char* received : {"C0 1B 1B 1B C1 1B", "1B C0 1B", "C1 C0 C0 1B E0 C1 C1", ""}) {
    const Bytes bytes = from_hex(received);
    std::size_t arrived = 0;
    // An escaped entry stands for two received bytes. The inputs put a 1B at the very end, outside
    // a frame and before a delimiter, where a decoder could lose or double a byte.
    for (const FrameByte& byte : decode_request(bytes).bytes) {
      arrived += byte.escaped ? 2 : 1;
    }
    EXPECT_EQ(arrived, bytes.size()) << received;
  }
}

TEST(BuildReply, TheChecksumRightOrWrongAndTheFrameWellEscaped) {
  // The wrong checksum is the right one plus one, taken before escaping. For command 0x9A the sum
  // is 80 + 9A = 0x011A, so the wrong one is 0x011B, and its low byte goes out as 1B 3B, which
  // makes the frame one byte longer.
  const struct {
    std::uint8_t command;
    const char* right;
    const char* wrong;
  } cases[] = {
      {0x08, "C0 01 80 08 00 00 00 00 88 C1", "C0 01 80 08 00 00 00 00 89 C1"},
      // 0x00C0 becomes 0x00C1, still escaped.
      {0x40, "C0 01 80 40 00 00 00 00 1B E0 C1", "C0 01 80 40 00 00 00 00 1B E1 C1"},
      // 0x001A becomes the escape byte, which must then be escaped.
      {0x9A, "C0 01 80 9A 00 00 00 01 1A C1", "C0 01 80 9A 00 00 00 01 1B 3B C1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(net::hex(build_reply(c.command, ReplyChecksum::kRight)), c.right) << c.right;
    EXPECT_EQ(net::hex(build_reply(c.command, ReplyChecksum::kWrong)), c.wrong) << c.right;
    // A correct reply is the same frame as a request with parameter 0 and no data, so both
    // builders have to agree.
    EXPECT_EQ(build_reply(c.command, ReplyChecksum::kRight), build_packet(c.command, 0, {}));
  }
}

}  // namespace

}  // namespace protocol
