// The code page 1250 table checked against glibc's converter, an independent copy of the mapping.
#include <gtest/gtest.h>
#include <iconv.h>

#include "link/hex.h"
#include "protocol/cp1250.h"
#include "text/utf8.h"

namespace protocol {

namespace {

// glibc's own CP1250 converter, an independent copy of the mapping: the byte of one character,
// or nothing where the code page has none.
class IconvOracle {
 public:
  // iconv_open reports failure with -1 cast to iconv_t, not with null, and ready() tests for that.
  // The name UTF-32LE fixes the byte order, so no byte order mark is expected. Without a
  // //TRANSLIT suffix, a character the code page lacks fails instead of being approximated.
  IconvOracle() : handle_(iconv_open("CP1250", "UTF-32LE")) {}
  ~IconvOracle() { iconv_close(handle_); }
  // A copy would close the same handle a second time.
  IconvOracle(const IconvOracle&) = delete;
  IconvOracle& operator=(const IconvOracle&) = delete;

  bool ready() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<std::uint8_t> byte_of(char32_t code_point) {
    // Low byte first: U+0159 becomes 59 01 00 00. The top byte is 0 because code points end at
    // 0x10FFFF.
    char in[4] = {static_cast<char>(code_point & 0xFF), static_cast<char>((code_point >> 8) & 0xFF),
                  static_cast<char>((code_point >> 16) & 0xFF), 0};
    char out[8] = {};
    char* in_ptr = in;
    char* out_ptr = out;
    std::size_t in_left = sizeof in;
    std::size_t out_left = sizeof out;
    // Null buffers put the converter back in its initial state, so a failed character leaves
    // nothing behind for the next.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(handle_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1) ||
        out_ptr - out != 1) {
      return std::nullopt;
    }
    return static_cast<std::uint8_t>(out[0]);
  }

 private:
  iconv_t handle_;
};

TEST(EncodeCp1250, AgreesWithIconvOnEveryCharacterOfTheBasicPlane) {
  IconvOracle oracle;
  ASSERT_TRUE(oracle.ready()) << "glibc's CP1250 converter is missing";
  std::size_t mapped = 0;
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    // Surrogates are no characters and have no UTF-8 form.
    if (c >= 0xD800 && c <= 0xDFFF) {
      continue;
    }
    std::string text;
    text::utf8_append(text, c);
    const std::optional<std::uint8_t> expected = oracle.byte_of(c);
    const Bytes encoded = encode_cp1250(text);
    ASSERT_EQ(encoded.size(), 1u);
    EXPECT_EQ(encoded[0], expected.value_or(kReplacementByte))
        << std::hex << "U+" << static_cast<std::uint32_t>(c);
    EXPECT_EQ(cp1250_byte(c), expected) << std::hex << "U+" << static_cast<std::uint32_t>(c);
    if (expected) {
      ++mapped;
      EXPECT_EQ(cp1250_char(*expected), std::optional<char32_t>(c))
          << std::hex << "U+" << static_cast<std::uint32_t>(c);
    }
  }
  // All 256 bytes but the five undefined ones listed below.
  EXPECT_EQ(mapped, 251u);
  // Four UTF-8 bytes each, yet one replacement byte, not four.
  for (char32_t c : {U'\U00010000', U'\U0001F600', U'\U0010FFFF'}) {
    std::string text;
    text::utf8_append(text, c);
    EXPECT_EQ(net::hex(encode_cp1250(text)), "3F");
  }
  for (int undefined : {0x81, 0x83, 0x88, 0x90, 0x98}) {
    EXPECT_EQ(cp1250_char(static_cast<std::uint8_t>(undefined)), std::nullopt);
  }
}

}  // namespace

}  // namespace protocol
