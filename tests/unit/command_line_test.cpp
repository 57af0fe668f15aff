/*
 * Tests the command-line engine on a small grammar: which arguments it accepts, what values it
 * gives back, and what it prints when it stops. Arguments go through parse, which yields either
 * the matches or a stop. The helper matches is for arguments that must be accepted and exit_of for
 * those that must stop the parse; each reports a test failure on the other result. A stop is
 * turned into text, exit status and output stream by render_stop, and it refers to the grammar,
 * which therefore has to stay alive until then.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include "diagnostics/panic.h"

namespace {

// A small grammar of its own, so that the engine is tested apart from lumenctl's.
cli::CommandDef grammar() {
  // The same help option is put at the top level and in both subcommands. The version option is at
  // the top level alone, which is why "pick -V" is refused in the usage errors below.
  const cli::OptionDef help = cli::help_option();
  // The grammar covers the cases the tests need: a global option with a default, a checked integer
  // as a positional argument and as an option, a repeatable positional argument, and a required
  // subcommand. Changing a name, help text or range here changes the expected texts in the tests
  // below.
  return {
      .name = "tool",
      .about = "Does things",
      .version = "1.2.3",
      .options = {{.id = "out",
                   .short_name = 'o',
                   .long_name = "out",
                   .value_name = "FILE",
                   .help = "Where to write",
                   .default_value = "-",
                   .global = true},
                  help,
                  cli::version_option()},
      .subcommands = {{.name = "pick",
                       .about = "Pick one",
                       .options = {help},
                       .positionals = {{.id = "n",
                                        .value_name = "N",
                                        .help = "Which",
                                        .range = cli::IntegerRange{1, 9}},
                                       {.id = "name", .value_name = "NAME", .help = "Called"}}},
                      {.name = "many",
                       .about = "Take several",
                       .options = {help,
                                   {.id = "limit",
                                    .long_name = "limit",
                                    .value_name = "N",
                                    .range = cli::IntegerRange{0, 1000}}},
                       .positionals = {{.id = "items", .value_name = "ITEM", .repeatable = true}}}},
      .subcommand_required = true,
      .help_subcommand = true,
      .help_without_arguments = true,
  };
}

// The grammar outlives every parse, whose stops point into it.
const cli::CommandDef& tool() {
  static const cli::CommandDef definition = grammar();
  return definition;
}

// The arguments do not include the program's name; that is handed to render_stop separately.
std::variant<cli::Matches, cli::ParseStop> parse(std::vector<std::string> args) {
  return cli::parse_command_line(tool(), args);
}

// The ASSERT macros need a function that returns void, so an unexpected stop is recorded with
// ADD_FAILURE, along with the text the user would have seen, and empty matches are returned.
cli::Matches matches(std::vector<std::string> args) {
  auto result = parse(args);
  if (auto* stop = std::get_if<cli::ParseStop>(&result)) {
    ADD_FAILURE() << cli::render_stop(*stop, "tool").text;
    return {};
  }
  return std::get<cli::Matches>(result);
}

// What the run prints when the parse stops it.
cli::StopOutput exit_of(std::vector<std::string> args) {
  auto result = parse(args);
  if (auto* stop = std::get_if<cli::ParseStop>(&result)) {
    return cli::render_stop(*stop, "tool");
  }
  ADD_FAILURE() << "parsed without exiting";
  return {};
}

TEST(CommandLine, OptionValueForms) {
  // In the short form an equals sign after the letter is not part of the value: "-o=x.txt" and
  // "-ox.txt" both give "x.txt". The last two rows put the option after the subcommand, which
  // works because it is global.
  const std::vector<std::vector<std::string>> forms = {
      {"--out", "x.txt", "many", "a"}, {"--out=x.txt", "many", "a"}, {"-o", "x.txt", "many", "a"},
      {"-ox.txt", "many", "a"},        {"-o=x.txt", "many", "a"},    {"many", "a", "-o", "x.txt"},
      {"many", "--out=x.txt", "a"},
  };
  for (const auto& args : forms) {
    const cli::Matches m = matches(args);
    // The value is looked up at the top level even when the option was written after "many". The
    // assertion keeps a missing value from being dereferenced on the next line.
    ASSERT_NE(m.value_of("out"), nullptr);
    EXPECT_EQ(*m.value_of("out"), "x.txt") << args[0];
    ASSERT_EQ(m.subcommand.size(), 1u);
    EXPECT_EQ(m.subcommand[0].values_of("items"), std::vector<std::string>{"a"});
  }
}

TEST(CommandLine, DefaultsPositionalsAndDoubleDash) {
  // A lone "-" is an ordinary argument. The first "--" ends the options and is dropped; after it
  // "-b" and even a second "--" are items, which makes five in all.
  const cli::Matches m = matches({"many", "a", "-", "--", "-b", "--", "c"});
  EXPECT_EQ(*m.value_of("out"), "-");
  EXPECT_EQ(m.subcommand_name, "many");
  EXPECT_EQ(m.subcommand[0].values_of("items"),
            (std::vector<std::string>{"a", "-", "-b", "--", "c"}));

  // A checked integer is kept in plain form, so "+7" reads back as "7". An empty argument still
  // counts as given and satisfies the required NAME.
  const cli::Matches pick = matches({"pick", "+7", ""});
  EXPECT_EQ(*pick.subcommand[0].value_of("n"), "7");
  EXPECT_EQ(*pick.subcommand[0].value_of("name"), "");
}

TEST(CommandLine, CheckedIntegersAreReadAsNumbers) {
  const cli::Matches pick = matches({"pick", "+7", "x"});
  EXPECT_EQ(pick.subcommand[0].integer_of<std::uint8_t>("n"), std::optional<std::uint8_t>(7));
  // An id without a value gives nullopt, not a panic.
  EXPECT_EQ(pick.subcommand[0].integer_of<std::uint8_t>("absent"), std::nullopt);

  // The value 300 is within the option's range but above 255, the most that the eight-bit type
  // used further down can hold.
  const cli::Matches many = matches({"many", "--limit", "300", "a"});
  EXPECT_EQ(many.subcommand[0].integer_of<int>("limit"), std::optional<int>(300));
  // Reading a value without a range, or into a type too small for it, is a fault of the grammar.
  EXPECT_THROW(pick.subcommand[0].integer_of<int>("name"), diagnostics::PanicUnwind);
  // Cut down to eight bits, 300 would silently become 44; the panic prevents that. It arrives as a
  // PanicUnwind exception, so the test can catch it.
  EXPECT_THROW(many.subcommand[0].integer_of<std::uint8_t>("limit"), diagnostics::PanicUnwind);
}

TEST(CommandLine, HelpAndVersionEndTheParse) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool to_stderr;
    std::string text_start;
  };
  // Help that was asked for goes to standard output with status 0. With no arguments at all the
  // same kind of text goes to standard error with status 2, since a subcommand was needed. A help
  // request wins over arguments still missing, as in "pick 1 --help", where NAME was not given.
  const Case cases[] = {
      {{}, 2, true, "Does things\n\nUsage: tool [OPTIONS] <COMMAND>\n"},
      {{"--help"}, 0, false, "Does things\n"},
      {{"help"}, 0, false, "Does things\n"},
      {{"help", "pick"}, 0, false, "Pick one\n\nUsage: tool pick [OPTIONS] <N> <NAME>\n"},
      {{"pick", "--help"}, 0, false, "Pick one\n"},
      {{"pick", "1", "--help"}, 0, false, "Pick one\n"},
      {{"help", "help"}, 0, false, "Print this message or the help"},
      {{"-V"}, 0, false, "tool 1.2.3\n"},
      {{"--version", "pick"}, 0, false, "tool 1.2.3\n"},
  };
  for (const Case& c : cases) {
    const cli::StopOutput exit = exit_of(c.args);
    EXPECT_EQ(exit.status, c.status) << c.text_start;
    EXPECT_EQ(exit.to_stderr, c.to_stderr) << c.text_start;
    // The start of the text is enough to tell which help was printed; the full layout is compared
    // in the next test.
    EXPECT_TRUE(exit.text.starts_with(c.text_start)) << exit.text;
  }
}

TEST(CommandLine, SubcommandHelpText) {
  // The global --out is listed in the subcommand's help too. Descriptions line up two spaces after
  // the widest entry of their section, so in the options they begin at column 20, counted from
  // zero: two for the indent, sixteen for "-o, --out <FILE>" and two for the gap.
  EXPECT_EQ(exit_of({"pick", "--help"}).text,
            "Pick one\n"
            "\n"
            "Usage: tool pick [OPTIONS] <N> <NAME>\n"
            "\n"
            "Arguments:\n"
            "  <N>     Which\n"
            "  <NAME>  Called\n"
            "\n"
            "Options:\n"
            "  -o, --out <FILE>  Where to write [default: -]\n"
            "      --help        Print help\n");
}

// Given a line width, the texts of the help's sections wrap at spaces, their further lines
// beneath where they began, and a word wider than the room keeps a line of its own. The width is
// the top-level command's, for its subcommands' help too.
TEST(CommandLine, HelpWrapsItsTextsAtTheGrammarsWidth) {
  struct Case {
    // Zero stands for no wrapping.
    std::size_t width;
    std::vector<std::string> args;
    std::string section;
  };
  // The room for a description is the width less its starting column. The --out line is 47
  // characters, 20 before the description and 27 in it. At 46 the room is 26 and the closing "-]"
  // moves down; at 32 it is 12, which just holds "[default: -]". At 22 the room is 2, so each word
  // stands alone and runs past the width.
  const Case cases[] = {
      {0,
       {"pick", "--help"},
       "Options:\n"
       "  -o, --out <FILE>  Where to write [default: -]\n"
       "      --help        Print help\n"},
      // Exactly as wide as the longest line: nothing wraps.
      {47,
       {"pick", "--help"},
       "Options:\n"
       "  -o, --out <FILE>  Where to write [default: -]\n"
       "      --help        Print help\n"},
      {46,
       {"pick", "--help"},
       "Options:\n"
       "  -o, --out <FILE>  Where to write [default:\n"
       "                    -]\n"
       "      --help        Print help\n"},
      {32,
       {"pick", "--help"},
       "Arguments:\n"
       "  <N>     Which\n"
       "  <NAME>  Called\n"
       "\n"
       "Options:\n"
       "  -o, --out <FILE>  Where to\n"
       "                    write\n"
       "                    [default: -]\n"
       "      --help        Print help\n"},
      {22,
       {"pick", "--help"},
       "Options:\n"
       "  -o, --out <FILE>  Where\n"
       "                    to\n"
       "                    write\n"
       "                    [default:\n"
       "                    -]\n"
       "      --help        Print\n"
       "                    help\n"},
      {40,
       {"--help"},
       "Commands:\n"
       "  pick  Pick one\n"
       "  many  Take several\n"
       "  help  Print this message or the help\n"
       "        of the given subcommand(s)\n"
       "\n"
       "Options:\n"
       "  -o, --out <FILE>  Where to write\n"
       "                    [default: -]\n"},
  };
  for (const Case& c : cases) {
    // Each row sets a width of its own, so it works on a fresh grammar. That grammar must live
    // until the stop is rendered, since the stop points into it.
    cli::CommandDef wrapping = grammar();
    wrapping.help_width = c.width;
    auto parsed = cli::parse_command_line(wrapping, c.args);
    ASSERT_TRUE(std::holds_alternative<cli::ParseStop>(parsed)) << c.width;
    const std::string text = cli::render_stop(std::get<cli::ParseStop>(parsed), "tool").text;
    // The blank line in front ties the match to the start of a section. Text after the expected
    // part is not compared, so a row may end before the section does.
    EXPECT_NE(text.find("\n\n" + c.section), std::string::npos) << c.width << "\n" << text;
  }
}

TEST(CommandLine, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  // An option without a range, such as --out, does not take a value that begins with a dash, so
  // "-o --help" lacks a value and does not print help. A global option given before and after the
  // subcommand counts as repeated. The two byte strings at the end are not UTF-8: 0xFF never
  // occurs in it, and ED A0 80 would encode a surrogate.
  const Case cases[] = {
      {{"pick", "0", "x"}, "invalid value '0' for '<N>': 0 is not in 1..=9"},
      {{"pick", "x", "x"}, "invalid value 'x' for '<N>': invalid digit found in string"},
      {{"pick", "--", "-3", "x"}, "invalid value '-3' for '<N>': -3 is not in 1..=9"},
      // Without "--", a positional argument's negative number is taken for an option; an
      // option's is taken for its value, and its range says what the option takes.
      {{"pick", "-3", "x"}, "unexpected argument '-3' found"},
      {{"pick", "99999999999999999999", "x"},
       "invalid value '99999999999999999999' for '<N>': number too large to fit in target type"},
      {{"many", "--limit", "-1"}, "invalid value '-1' for '--limit <N>': -1 is not in 0..=1000"},
      {{"many", "--limit=99999999999999999999"},
       "invalid value '99999999999999999999' for '--limit <N>': 99999999999999999999 is not in "
       "0..=1000"},
      {{"many", "--limit", "-x"}, "a value is required for '--limit <N>' but none was supplied"},
      {{"-o", "-1", "many"}, "a value is required for '--out <FILE>' but none was supplied"},
      {{"pick", "1"}, "the following required arguments were not provided:"},
      {{"pick", "1", "a", "b"}, "unexpected argument 'b' found"},
      {{"pick", "-z"}, "unexpected argument '-z' found"},
      {{"pick", "-V"}, "unexpected argument '-V' found"},
      {{"--nope"}, "unexpected argument '--nope' found"},
      // An empty long name names no option, not even one without a short name.
      {{"--=x"}, "unexpected argument '--=x' found"},
      {{"--="}, "unexpected argument '--=' found"},
      {{"pick", "--="}, "unexpected argument '--=' found"},
      {{"nope"}, "unrecognized subcommand 'nope'"},
      {{"-o"}, "a value is required for '--out <FILE>' but none was supplied"},
      {{"-o", "--help"}, "a value is required for '--out <FILE>' but none was supplied"},
      {{"-o", "a"}, "'tool' requires a subcommand but one was not provided"},
      {{"-o", "a", "many", "-o", "b", "x"},
       "the argument '--out <FILE>' cannot be used multiple times"},
      {{"--help=1"}, "unexpected value '1' for '--help' found; no more were expected"},
      {{"many", "\xff"}, "invalid UTF-8 was detected in one or more arguments"},
      {{"many", "\xed\xa0\x80"}, "invalid UTF-8 was detected in one or more arguments"},
  };
  for (const Case& c : cases) {
    const cli::StopOutput exit = exit_of(c.args);
    EXPECT_EQ(exit.status, 2);
    EXPECT_TRUE(exit.to_stderr);
    // The newline after the expected line makes the whole line count, so a message with something
    // added to it fails too.
    EXPECT_TRUE(exit.text.starts_with("error: " + c.first_line + "\n")) << exit.text;
    EXPECT_TRUE(exit.text.ends_with("\nFor more information, try '--help'.\n")) << exit.text;
  }
}

// The parts of a usage error are what its text is made of, so that another program can compose
// its own text from them.
TEST(CommandLine, UsageErrorPartsMakeItsText) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string usage;
    bool shows_usage;
  };
  // A message can span lines, as when it lists missing arguments or the subcommands. For a bad
  // value the usage line is still filled in, but shows_usage is false and the text leaves it out.
  const Case cases[] = {
      {{"pick", "1"},
       "the following required arguments were not provided:\n  <NAME>",
       "Usage: tool pick [OPTIONS] <N> <NAME>",
       true},
      {{"pick", "0", "x"},
       "invalid value '0' for '<N>': 0 is not in 1..=9",
       "Usage: tool pick [OPTIONS] <N> <NAME>",
       false},
      {{"-o", "a"},
       "'tool' requires a subcommand but one was not provided\n  [subcommands: pick, many, help]",
       "Usage: tool [OPTIONS] <COMMAND>",
       true},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<cli::ParseStop>(parsed)) << c.message;
    // This refers into parsed, which has to stay in scope while the stop is used.
    const auto& stop = std::get<cli::ParseStop>(parsed);
    const cli::UsageErrorParts parts = cli::usage_error_parts(stop, "tool");
    EXPECT_EQ(parts.message, c.message);
    EXPECT_EQ(parts.usage, c.usage);
    EXPECT_EQ(parts.shows_usage, c.shows_usage) << c.message;
    EXPECT_EQ(parts.hint, "For more information, try '--help'.");
    // Both ways of making the text must agree: from the parts, and directly from the stop.
    EXPECT_EQ(cli::render_usage_error(parts), cli::render_stop(stop, "tool").text);
    // The text is the message after "error: ", a blank line, the usage and another blank line if
    // it is shown, and then the hint.
    EXPECT_EQ(cli::render_stop(stop, "tool").text, "error: " + c.message + "\n\n" +
                                                       (c.shows_usage ? c.usage + "\n\n" : "") +
                                                       "For more information, try '--help'.\n");
  }
}

TEST(CommandLine, EmptyProgramNameFallsBackToTheCommandName) {
  // An invoked path that ends in a separator has an empty last component.
  auto parsed = cli::parse_command_line(tool(), {"-o", "a"});
  ASSERT_TRUE(std::holds_alternative<cli::ParseStop>(parsed));
  // With an empty program name, both the message and the usage line take "tool" from the grammar.
  const std::string text = cli::render_stop(std::get<cli::ParseStop>(parsed), "").text;
  EXPECT_TRUE(text.starts_with("error: 'tool' requires a subcommand")) << text;
  EXPECT_NE(text.find("\nUsage: tool [OPTIONS] <COMMAND>\n"), std::string::npos) << text;
  // Here the text is made from the grammar without a parse, and the name falls back in the same
  // way.
  EXPECT_NE(cli::usage_error_text(tool(), "", "x").find("Usage: tool "), std::string::npos);
}

}  // namespace
