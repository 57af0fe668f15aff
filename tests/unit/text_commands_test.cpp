#include "text_commands.h"

#include <gtest/gtest.h>

#include "link/hex.h"
#include "protocol/cp1250.h"

namespace {

TEST(BuildWriteVarPacket, WorkedFrames) {
  struct Case {
    std::uint8_t variable;
    const char* text;
    const char* frame;
  };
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
    EXPECT_EQ(hex(build_write_var_packet(c.variable, encode_cp1250(c.text))), c.frame)
        << int{c.variable};
  }
}

TEST(BuildWriteVarPacket, LongestTextThatFitsOneFrame) {
  const Bytes text(254, 'x');
  const Bytes frame = build_write_var_packet(7, text);
  EXPECT_EQ(frame[6], 0xFF);  // data length: 254 text bytes and the terminator
  EXPECT_EQ(frame.size(), 254u + 11);
}

}  // namespace
