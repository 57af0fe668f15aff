#include "lumenpanel/explain.h"

#include <gtest/gtest.h>

#include <string>

#include "from_hex.h"
#include "link/hex.h"
#include "lumenpanel/panel.h"

namespace {

std::string roles(const std::vector<FrameByte>& bytes) {
  std::string out;
  for (const FrameByte& byte : bytes) {
    out += out.empty() ? "" : " ";
    out += role_name(byte.role);
  }
  return out;
}

struct MarkCase {
  const char* name;
  const char* received;
  const char* marked;
  const char* roles;
};

TEST(MarkFrameBytes, EveryByteHasItsPart) {
  const MarkCase cases[] = {
      {"escaped command", "C0 01 80 1B E0 00 00 02 32 01 01 75 C1",
       "C0 01 80 (1B E0) 00 00 02 32 01 [01 75] C1",
       "start lead body command parameter parameter length data data checksum checksum end"},
      // 80 + 68 + 01 + D6 + 01 + 00 = 0x01C0: the checksum's low byte is escaped.
      {"escaped checksum", "C0 01 80 68 01 D6 01 00 01 1B E0 C1",
       "C0 01 80 68 01 D6 01 00 [01 (1B E0)] C1",
       "start lead body command parameter parameter length data checksum checksum end"},
      {"bytes around the frame", "FF C0 01 80 08 00 00 00 00 88 C1 AA",
       "FF C0 01 80 08 00 00 00 [00 88] C1 AA",
       "outside start lead body command parameter parameter length checksum checksum end "
       "outside"},
      // Too short for a request's fields; an escape byte before the end stands for itself.
      {"short content", "C0 01 80 08 1B C1", "C0 01 80 08 1B C1",
       "start content content content content end"},
      {"no end delimiter", "C0 01 80", "C0 01 80", "start content content"},
      {"no frame", "01 02", "01 02", "outside outside"},
  };
  for (const MarkCase& c : cases) {
    const std::vector<FrameByte> bytes = mark_frame_bytes(from_hex(c.received));
    EXPECT_EQ(marked_hex(bytes), c.marked) << c.name;
    EXPECT_EQ(roles(bytes), c.roles) << c.name;
  }
}

TEST(CheckChecksum, ComparesTheStatedChecksumWithTheBodysSum) {
  const auto good =
      check_checksum(mark_frame_bytes(from_hex("C0 01 80 68 01 D6 01 00 01 1B E0 C1")));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->stated, 0x01C0);
  EXPECT_EQ(good->computed, 0x01C0);
  const auto wrong = check_checksum(mark_frame_bytes(from_hex("C0 01 80 08 00 00 00 00 89 C1")));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->stated, 0x0089);
  EXPECT_EQ(wrong->computed, 0x0088);
  EXPECT_FALSE(check_checksum(mark_frame_bytes(from_hex("C0 01 80 08 C1"))));
}

TEST(GarbleChecksum, ChangesOnlyTheChecksumAndKeepsTheFrameWellEscaped) {
  const struct {
    const char* reply;
    const char* garbled;
  } cases[] = {
      {"C0 01 80 08 00 00 00 00 88 C1", "C0 01 80 08 00 00 00 00 89 C1"},
      // 0x00C0 becomes 0x00C1, still escaped.
      {"C0 01 80 40 00 00 00 00 1B E0 C1", "C0 01 80 40 00 00 00 00 1B E1 C1"},
      // 0x001A becomes the escape byte, which must then be escaped.
      {"C0 01 80 9A 00 00 00 01 1A C1", "C0 01 80 9A 00 00 00 01 1B 3B C1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(garble_checksum(from_hex(c.reply))), c.garbled) << c.reply;
  }
}

}  // namespace
