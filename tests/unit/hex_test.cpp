/*
 * Runs one table of byte strings through hex, the HexBytes formatter and append_hex, and holds all
 * three to the same upper-case, space-separated text.
 */
#include "link/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text/format.h"

namespace net {

namespace {

TEST(Hex, EveryWriterGivesTheOneText) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* text;
  };
  // The empty row shows that no bytes give no text, not a stray space.
  const Case cases[] = {
      {{}, ""},
      {{0x0A}, "0A"},
      {{0xC0, 0x01, 0x0A}, "C0 01 0A"},
      {{0x00, 0xFF, 0x1B, 0xE0}, "00 FF 1B E0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex(c.bytes), c.text);
    EXPECT_EQ(fmt::format("{}", HexBytes{c.bytes}), c.text);
    // Appended, the text follows what is there, with nothing between.
    std::string appended = "RX: ";
    append_hex(appended, c.bytes);
    EXPECT_EQ(appended, std::string("RX: ") + c.text);
  }
}

}  // namespace

}  // namespace net
