/*
 * Checks the layout of backtrace entries as append_backtrace_function adds them, one after
 * another, to the same string.
 */
#include "diagnostics/backtrace_text.h"

#include <gtest/gtest.h>

namespace diagnostics {

namespace {

TEST(BacktraceText, EntryLayout) {
  std::string text;
  // Numbers are right-aligned to four places. Passing false leaves the number blank, and an absent
  // column is left out after the line.
  append_backtrace_function(text, 0, true, "build_packet", SourcePosition{"src/frame.cpp", 30, {}});
  append_backtrace_function(text, 0, false, "inlined_helper", SourcePosition{"src/a.h", 7, 12});
  append_backtrace_function(text, 12, true, "", std::nullopt);
  append_backtrace_function(text, 1234, true, "main", std::nullopt);
  EXPECT_EQ(text,
            "   0: build_packet\n"
            "             at src/frame.cpp:30\n"
            "      inlined_helper\n"
            "             at src/a.h:7:12\n"
            "  12: <unknown>\n"
            "1234: main\n");
}

}  // namespace

}  // namespace diagnostics
