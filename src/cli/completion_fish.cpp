#include "text/format.h"
#include "text/join.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "cli/completion.h"
#include "cli/completion_model.h"

namespace cli {
namespace {

// `text` as a single-quoted fish word.
std::string quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\\' || c == '\'') {
      out += '\\';
    }
    out += c;
  }
  return out + "'";
}

// The rule of one branch: whether a subcommand name may follow, and whether more positional
// values may (always for a repeatable one, otherwise while fewer than its count are given, and
// never once an option that stands in their place was given).
std::string branch_rule(const CompletionBranch& branch) {
  std::string out = fmt::format("        case {}\n", quoted(branch.name));
  if (!branch.subcommands.empty()) {
    out += branch.help ? "            test $positionals = 0; and set subcommands 1\n"
                       : "            set subcommands 1\n";
  }
  const std::optional<std::size_t> limit = value_limit(branch);
  if (!limit) {
    out += "            set more_values 1\n";
  } else if (*limit > 0) {
    fmt::format_to(std::back_inserter(out),
                   "            test $positionals -lt {}; and set more_values 1\n", *limit);
  }
  if (!instead_options(branch).empty()) {
    out += "            test $no_values = 1; and set more_values 0\n";
  }
  for (const FilePlace& place : file_places(branch)) {
    fmt::format_to(std::back_inserter(out),
                   "            test $positionals {} {}; and set file_value 1\n",
                   place.onward ? "-ge" : "=", place.at);
  }
  return out;
}

// The step of the walk that notes an option standing in place of the positional values.
std::string instead_step(const CommandDef& root) {
  std::vector<std::string> tests;
  for (const OptionDef* option : instead_options(root)) {
    for (const std::string& pattern : option_patterns(*option)) {
      tests.push_back(fmt::format("string match -q -- {} $word", quoted(pattern)));
    }
  }
  if (tests.empty()) {
    return "";
  }
  return fmt::format("            {}; and set no_values 1\n", text::join(tests, "; or "));
}

// The step of the walk that notes the options given, whose words are offered no more (the global
// ones' in `globals` too, which a subcommand keeps), and that offers nothing after one that ends
// the run.
std::string given_step(const CommandDef& root) {
  std::string cases;
  const std::vector<std::string> ending = run_ending_patterns(root);
  if (!ending.empty()) {
    std::vector<std::string> patterns;
    patterns.reserve(ending.size());
    for (const std::string& pattern : ending) {
      patterns.push_back(quoted(pattern));
    }
    fmt::format_to(std::back_inserter(cases),
                   "                case {}\n                    return 1\n",
                   text::join(patterns, " "));
  }
  const bool subcommands = takes_subcommands(root);
  for (const OnceOption& option : once_options(root)) {
    std::vector<std::string> patterns;
    patterns.reserve(option.patterns.size());
    for (const std::string& pattern : option.patterns) {
      patterns.push_back(quoted(pattern));
    }
    const std::string words = text::join(option.words, " ");
    fmt::format_to(std::back_inserter(cases),
                   "                case {}\n                    set -a given {}\n",
                   text::join(patterns, " "), words);
    if (option.global && subcommands) {
      fmt::format_to(std::back_inserter(cases), "                    set -a globals {}\n", words);
    }
  }
  return cases.empty() ? "" : fmt::format("            switch $word\n{}            end\n", cases);
}

// The step of the walk after a positional value: from a positional that takes the rest of the
// line on, every word is a value, options and "--" included.
std::string rest_step(const CommandDef& root) {
  std::string out;
  for (const CompletionBranch& branch : completion_branches(root)) {
    if (const std::optional<std::size_t> after = rest_after(branch)) {
      fmt::format_to(std::back_inserter(out),
                     "            test \"$command\" = {} -a $positionals -ge {}; and set "
                     "only_values 1\n",
                     quoted(branch.name), *after);
    }
  }
  return out;
}

// The step of the walk that takes the first value-like word as the subcommand: of the options
// given before it, only the global ones are its own too.
constexpr std::string_view kSubcommandStep = R"(        else if test -z "$command"
            set command $word
            set only_values 0
            set given $globals
)";

// The offers function's WHAT for a grammar with files' paths, and what the script says of files.
constexpr std::string_view kFilesWhat =
    "# With WHAT \"files\", true where the word being completed is a file's path: an option's "
    "value,\n# after any subcommand, or a positional value of BRANCH.\n";
constexpr std::string_view kSomeFiles =
    "# No value is a file name, but where a \"files\" line below offers them.\n";

constexpr std::string_view kOffers =
    R"(# fish completion for {name}, generated from its command-line grammar.

# True when the word being completed is no option's value, the subcommand before it is BRANCH
# (empty before one), and WHAT may be offered there: "options" while "--" has not ended them,
# "more-options" when moreover neither a subcommand name nor a positional value may follow, and
# "subcommands" where a subcommand name may follow. With OPTION, that option's words are offered
# only while the line does not hold it: the parser takes it once.
{files_what}function __{function}_offers --argument-names branch what option
    # The words before it: the subcommand, how many values it has been given, whether "--" has
    # ended its options, whether the next word is an option's value, and the words of the options
    # given. After --help or --version, which end the run, nothing is offered.
    set -l command ''
    set -l positionals 0
    set -l only_values 0
    set -l value_next 0
    set -l given
{globals}{no_values}    for word in (commandline -opc)[2..-1]
        if test $value_next {value_pending}
            set value_next 0
        else if test $only_values = 0; and test "$word" = --
            set only_values 1
        else if test $only_values = 0; and string match -q -- '-?*' $word
            contains -- $word {value_options}; and set value_next 1
{file_value_step}{given_step}{instead_step}{subcommand_step}        else
            set positionals (math $positionals + 1)
{rest_step}        end
    end
{file_value_end}    test $value_next = 0; and test "$command" = "$branch"; or return 1
    test -n "$option"; and contains -- $option $given; and return 1

    set -l subcommands 0
    set -l more_values 0
{file_value_local}    switch $command
{rules}    end
    switch $what
        case options
            test $only_values = 0
        case more-options
            test $only_values = 0 -a $subcommands = 0 -a $more_values = 0
        case subcommands
            test $subcommands = 1
{files_case}    end
end

{no_files}complete -c {name} -f
)";

// The complete lines of one branch: its options where an option may be given (fish offers them
// once the word begins with "-"), the same words as plain arguments where nothing else may
// follow (once its values are given, unless it takes any number, or once an option that stands in
// their place is), each named by its long form for as long as the line does not hold it, and the
// subcommand names with their descriptions.
std::string branch_lines(std::string_view program, const CompletionBranch& branch,
                         bool file_options) {
  const std::string head = fmt::format("complete -c {} -n '__{}_offers \"{}\"", program,
                                       function_name(program), branch.name);
  std::string out =
      fmt::format("\n# {}{}{}\n", program, branch.name.empty() ? "" : " ", branch.name);
  for (const OptionDef* option : branch.options) {
    std::string names = fmt::format("-l {}", option->long_name);
    if (option->short_name != 0) {
      names = fmt::format("-s {} {}", option->short_name, names);
    }
    // A value: a file's path (-r -F), or another (-x: no file names).
    const std::string_view value = option->kind != OptionKind::kValue ? ""
                                   : option->file_path                ? " -r -F"
                                                                      : " -x";
    fmt::format_to(std::back_inserter(out), "{} options --{}' {}{} -d {}\n", head,
                   option->long_name, names, value, quoted(option->help));
  }
  // File names where a value is a file's path: a positional one of this branch, or any option's
  // (which the top level's line offers, whatever the subcommand).
  if (!file_places(branch).empty() || (branch.name.empty() && file_options)) {
    fmt::format_to(std::back_inserter(out), "{} files' -F\n", head);
  }
  if (branch.subcommands.empty() && (value_limit(branch) || !instead_options(branch).empty())) {
    for (const OptionDef* option : branch.options) {
      fmt::format_to(std::back_inserter(out), "{} more-options --{}' -a {} -d {}\n", head,
                     option->long_name, quoted(text::join(option_words(*option), " ")),
                     quoted(option->help));
    }
  }
  for (const SubcommandEntry& entry : branch.subcommands) {
    fmt::format_to(std::back_inserter(out), "{} subcommands' -a {} -d {}\n", head,
                   quoted(entry.name), quoted(entry.about));
  }
  return out;
}

}  // namespace

std::string fish_completion(const CommandDef& root) {
  const std::vector<CompletionBranch> branches = completion_branches(root);
  std::string rules;
  std::string lines;
  const std::vector<std::string> file_words = file_option_words(root);
  for (const CompletionBranch& branch : branches) {
    rules += branch_rule(branch);
    lines += branch_lines(root.name, branch, !file_words.empty());
  }
  const bool files = takes_files(root);
  std::vector<std::string> value_options;
  for (std::string& word : value_option_words(root)) {
    if (std::find(file_words.begin(), file_words.end(), word) == file_words.end()) {
      value_options.push_back(std::move(word));
    }
  }
  return fmt::format(
             kOffers, fmt::arg("name", root.name), fmt::arg("function", function_name(root.name)),
             fmt::arg("value_options", text::join(value_options, " ")),
             fmt::arg("files_what", files ? kFilesWhat : ""),
             fmt::arg("value_pending", file_words.empty() ? "= 1" : "!= 0"),
             fmt::arg("file_value_step",
                      file_words.empty()
                          ? ""
                          : fmt::format("            contains -- $word {}; and set value_next 2\n",
                                        text::join(file_words, " "))),
             fmt::arg("file_value_end",
                      file_words.empty()
                          ? ""
                          : "    test \"$what\" = files -a $value_next = 2; and return 0\n"),
             fmt::arg("file_value_local", files ? "    set -l file_value 0\n" : ""),
             fmt::arg("files_case", files ? "        case files\n"
                                            "            test $file_value = 1 -a $more_values = 1\n"
                                          : ""),
             fmt::arg("no_files", files ? kSomeFiles : "# No value is a file name.\n"),
             fmt::arg("globals", takes_subcommands(root) ? "    set -l globals\n" : ""),
             fmt::arg("no_values", instead_options(root).empty() ? "" : "    set -l no_values 0\n"),
             fmt::arg("given_step", given_step(root)), fmt::arg("instead_step", instead_step(root)),
             fmt::arg("subcommand_step", takes_subcommands(root) ? kSubcommandStep : ""),
             fmt::arg("rest_step", rest_step(root)), fmt::arg("rules", rules)) +
         lines;
}

}  // namespace cli
