/*
 * Checks which byte strings count as UTF-8, and the conversions to and from UTF-16. Bad input does
 * not fail a conversion: it stays detectable as invalid UTF-8 in one direction and becomes a
 * replacement character in the other.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

namespace text {

namespace {

TEST(Utf8, Validity) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"P\u0159\u00edli\u0161 \u20ac \U0001F600", true},
      {"\xff", false},
      {"\xc3", false},              // cut short
      {"\xc0\xaf", false},          // overlong
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\x80", false},              // a lone continuation byte
      {"a\xe2\x82", false},         // cut short at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_valid(c.text), c.valid) << c.text;
  }
}

TEST(Utf16, RoundTripsAndKeepsUnpairedSurrogatesInvalid) {
  // U+1F600 lies outside the 16-bit range: it takes a surrogate pair here and four bytes in UTF-8,
  // so the pair must be joined and split again.
  const std::u16string wide = u"P\u0159\u00edli\u0161 \u20ac \U0001F600";
  const std::string narrow = utf16_to_utf8(wide);
  EXPECT_EQ(narrow, "P\u0159\u00edli\u0161 \u20ac \U0001F600");
  EXPECT_EQ(utf8_to_utf16(narrow), wide);

  // A high surrogate at the end, a low one at the start, and a high one followed by another high
  // one. Each must give bytes that utf8_valid rejects, so a caller can detect the damage after
  // converting.
  for (std::u16string unpaired :
       {std::u16string(u"a") + char16_t(0xD800), std::u16string(1, char16_t(0xDC00)) + u"b",
        std::u16string(1, char16_t(0xD800)) + char16_t(0xD800)}) {
    EXPECT_FALSE(utf8_valid(utf16_to_utf8(unpaired)));
  }
  // The invalid byte becomes one U+FFFD and the text before it is kept.
  EXPECT_EQ(utf8_to_utf16("a\xff"), u"a\uFFFD");
}

}  // namespace

}  // namespace text
