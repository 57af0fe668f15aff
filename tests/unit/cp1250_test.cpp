/*
 * Checks encode_cp1250 from both sides: the bytes it returns and the warning it logs about
 * characters it had to replace. Logging to standard error is set up before the first case, and
 * each case captures that stream around a single call, so its output can't mix with another's.
 */
#include "protocol/cp1250.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "diagnostics/log.h"
#include "link/hex.h"

namespace protocol {

namespace {

// Logging to standard error with WARN events on, installed once for this process.
void log_warnings() {
  // The initialiser runs on the first call only; a later call just asserts its result again.
  static const bool installed = [] {
    // putenv keeps this pointer instead of copying the text, so the array must outlive the
    // function.
    static char variable[] = "LUMENCTL_LOG=warn";
    ::putenv(variable);
    return !diagnostics::log_init(std::nullopt).has_value();
  }();
  ASSERT_TRUE(installed);
}

TEST(EncodeCp1250, ExamplesAndTheirWarning) {
  log_warnings();
  struct Case {
    const char* text;
    const char* bytes;
    const char* replaced;  // as the log line writes them; nullptr: no warning
  };
  // Nothing is composed: e with U+0301 gives 65 3F, while the single character U+00E9 gives E9.
  const Case cases[] = {
      {"", "", nullptr},
      {"Hello\t\x1b?", "48 65 6C 6C 6F 09 1B 3F", nullptr},
      {"P\u0159\u00edli\u0161", "50 F8 ED 6C 69 9A", nullptr},
      {"\u20ac\u201e\u02c7\u02dd\u2013\u2122", "80 84 A1 BD 96 99", nullptr},
      {"\u0154\u00c1", "C0 C1", nullptr},
      {"\u0080\u0081\u009f", "3F 3F 3F", "\\u{80}\\u{81}\\u{9f}"},
      {"\u00e0\u00e8\u00f1\u00e1\u00e9\u00ed", "3F 3F 3F E1 E9 ED", "\u00e0\u00e8\u00f1"},
      {"\u00bfa\u00bf", "3F 61 3F", "\u00bf\u00bf"},
      {"e\u0301", "65 3F", "\u0301"},
      {"\u00e9", "E9", nullptr},
      {"x\U0001F600y", "78 3F 79", "\U0001F600"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    const Bytes encoded = encode_cp1250(c.text);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(net::hex(encoded), c.bytes) << c.text;
    if (c.replaced == nullptr) {
      EXPECT_EQ(logged, "") << c.text;
    } else {
      const std::string message =
          std::string("characters not representable in CP1250 replaced with '?': ") + c.replaced;
      EXPECT_NE(logged.find(message + "\n"), std::string::npos) << logged;
      // One line for the whole text, however many characters it lists.
      EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    }
  }
}

}  // namespace

}  // namespace protocol
