// lumenctl's help texts are fixed words, yet some of them state a fact that the code holds as a
// constant: each such text must agree with its constant.
#include <gtest/gtest.h>
#include "text/format.h"

#include <string_view>

#include "main.h"
#include "text_commands.h"

namespace lumenctl {

namespace {

const cli::CommandDef& subcommand(const cli::CommandDef& root, std::string_view name) {
  const cli::CommandDef* found = cli::find_subcommand(root, name);
  EXPECT_NE(found, nullptr) << name;
  return *found;
}

TEST(GrammarTexts, StateTheConstantsTheyName) {
  const cli::CommandDef root = lumenctl_grammar();

  const cli::PositionalDef& index = subcommand(root, kWriteLineName).positionals.at(0);
  ASSERT_TRUE(index.range);
  EXPECT_EQ(index.range->max, kLastVariable);
  EXPECT_EQ(index.help,
            fmt::format("Variable number, {} - {}", index.range->min, index.range->max));

  const cli::PositionalDef& percent = subcommand(root, kSetBrightnessName).positionals.at(0);
  ASSERT_TRUE(percent.range);
  EXPECT_EQ(percent.help,
            fmt::format("Brightness in percent, {} - {}", percent.range->min, percent.range->max));

  EXPECT_TRUE(subcommand(root, kWriteLinesName)
                  .about.ends_with(fmt::format("starting at variable {}", kFirstVariable)));
  constexpr std::string_view kCounts[] = {"no", "one", "two", "three", "four", "five"};
  static_assert(kBlankCount < std::size(kCounts));
  EXPECT_EQ(subcommand(root, kClearLinesName).about,
            fmt::format("Blank the first {} text variables", kCounts[kBlankCount]));
}

}  // namespace

}  // namespace lumenctl
