#include "cli/command_line.h"

#include "text/format.h"

#include "cli/help.h"
#include "cli/integer.h"
#include "diagnostics/panic.h"
#include "platform/process.h"
#include "text/utf8.h"

namespace cli {
namespace {

// ---- Sorting the arguments -------------------------------------------------------------------

bool looks_like_option(std::string_view arg) {
  return arg.size() > 1 && arg.front() == '-';
}

// An optional sign and one or more decimal digits, whatever their number.
bool is_decimal_number(std::string_view arg) {
  if (arg.starts_with('-') || arg.starts_with('+')) {
    arg.remove_prefix(1);
  }
  return !arg.empty() && arg.find_first_not_of("0123456789") == std::string_view::npos;
}

// What an argument is by its shape alone; the grammar decides what it means.
enum class TokenKind {
  kWord,          // a value, a positional argument or a subcommand's name
  kLong,          // "--name" or "--name=value"
  kShort,         // "-abc": short options, the last possibly with its value
  kEndOfOptions,  // "--": what follows is positional, up to the next subcommand
};

struct Token {
  TokenKind kind = TokenKind::kWord;
  std::string_view text;
};

Token token_of(std::string_view arg) {
  if (arg == "--") {
    return {TokenKind::kEndOfOptions, arg};
  }
  if (!looks_like_option(arg)) {
    return {TokenKind::kWord, arg};
  }
  return {arg.starts_with("--") ? TokenKind::kLong : TokenKind::kShort, arg};
}

std::vector<Token> tokens_of(const std::vector<std::string>& args) {
  std::vector<Token> tokens;
  tokens.reserve(args.size());
  for (const std::string& arg : args) {
    tokens.push_back(token_of(arg));
  }
  return tokens;
}

// ---- Applying the tokens to the grammar ------------------------------------------------------

// Where a parse stands: the next token, the commands chosen so far with their matches, and the
// place among the current command's positional arguments.
struct ParseState {
  std::vector<Token> tokens;
  std::size_t next = 0;
  CommandChain chain;
  Matches top;
  std::size_t position = 0;
  bool only_positionals = false;
};

using Stop = std::optional<ParseStop>;

// The matches of the command last chosen: the top level's, or those of a subcommand under it.
Matches& current_matches(ParseState& state) {
  Matches* matches = &state.top;
  for (std::size_t level = 1; level < state.chain.size(); ++level) {
    matches = &matches->subcommand.front();
  }
  return *matches;
}

ParseStop stop(const ParseState& state, StopKind kind) {
  return {kind, state.chain, {}};
}

ParseStop usage_error(const ParseState& state, UsageError error) {
  return {StopKind::kUsageError, state.chain, std::move(error)};
}

ParseStop unexpected(const ParseState& state, std::string_view arg) {
  return usage_error(state,
                     {.kind = UsageErrorKind::kUnexpectedArgument, .argument = std::string(arg)});
}

// The option of the current command that `named` picks, searched from its own options up to the
// global ones above it, so that an option of its own hides a global one of the same name.
template <typename Named>
const OptionDef* find_option(const CommandChain& chain, Named named) {
  for (std::size_t level = chain.size(); level-- > 0;) {
    for (const OptionDef& option : chain[level]->options) {
      if (accepts_option(chain, level, option) && named(option)) {
        return &option;
      }
    }
  }
  return nullptr;
}

// An empty name matches no option, also none that lacks a long or a short name.
const OptionDef* find_long(const CommandChain& chain, std::string_view name) {
  return find_option(
      chain, [name](const OptionDef& option) { return !name.empty() && option.long_name == name; });
}

const OptionDef* find_short(const CommandChain& chain, char name) {
  return find_option(
      chain, [name](const OptionDef& option) { return name != 0 && option.short_name == name; });
}

// A value as it is stored: checked against its range as a decimal integer when it has one. The
// error names the option or positional argument it was given for.
std::variant<MatchedValue, UsageError> checked_value(std::string_view id, const std::string& value,
                                                     const std::optional<IntegerRange>& range,
                                                     UsageError concerned) {
  if (!range) {
    return MatchedValue{id, value, std::nullopt};
  }
  concerned.argument = value;
  const auto parsed = parse_integer(value);
  if (const auto* reason = std::get_if<std::string>(&parsed)) {
    // An option's number too large for any integer is outside its range too, and said so: an
    // option's range is named nowhere else, where a positional argument's help names it.
    if (concerned.option != nullptr && is_decimal_number(value)) {
      concerned.kind = UsageErrorKind::kValueOutOfRange;
      concerned.number = value;
      return concerned;
    }
    concerned.kind = UsageErrorKind::kInvalidValue;
    concerned.reason = *reason;
    return concerned;
  }
  const std::int64_t number = std::get<std::int64_t>(parsed);
  if (number < range->min || number > range->max) {
    concerned.kind = UsageErrorKind::kValueOutOfRange;
    concerned.number = std::to_string(number);
    return concerned;
  }
  return MatchedValue{id, std::to_string(number), number};
}

// Adds a checked value to `target`, or gives the usage error.
Stop add_value(const ParseState& state, Matches& target, std::string_view id,
               const std::string& value, const std::optional<IntegerRange>& range,
               UsageError concerned) {
  auto checked = checked_value(id, value, range, std::move(concerned));
  if (auto* error = std::get_if<UsageError>(&checked)) {
    return usage_error(state, std::move(*error));
  }
  target.values.push_back(std::get<MatchedValue>(std::move(checked)));
  return std::nullopt;
}

// Stores an option's value: a global option's at the top level, where it is read back.
Stop store(ParseState& state, const OptionDef& option, const std::string& value) {
  Matches& target = option.global ? state.top : current_matches(state);
  if (target.value_of(option.id) != nullptr) {
    return usage_error(state, {.kind = UsageErrorKind::kRepeatedOption, .option = &option});
  }
  return add_value(state, target, option.id, value, option.range, {.option = &option});
}

// True when `token`, the argument after an option given without its value, is that value: a
// word, or for an option whose value is a number in a range a negative number, which the range
// then refuses in its own words.
bool is_value_of(const OptionDef& option, const Token& token) {
  return token.kind == TokenKind::kWord ||
         (option.range && token.kind == TokenKind::kShort && is_decimal_number(token.text));
}

// Acts on an option; `inline_value` is the text after "=" or after a short name.
Stop take_option(ParseState& state, const OptionDef& option,
                 std::optional<std::string_view> inline_value) {
  if (option.kind != OptionKind::kValue) {
    if (inline_value) {
      return usage_error(state, {.kind = UsageErrorKind::kUnexpectedValue,
                                 .argument = std::string(*inline_value),
                                 .option = &option});
    }
    switch (option.kind) {
      case OptionKind::kFlag:
        return store(state, option, "true");
      case OptionKind::kHelp:
        return stop(state, StopKind::kHelp);
      default:
        return stop(state, StopKind::kVersion);
    }
  }
  if (inline_value) {
    return store(state, option, std::string(*inline_value));
  }
  if (state.next < state.tokens.size() && is_value_of(option, state.tokens[state.next])) {
    return store(state, option, std::string(state.tokens[state.next++].text));
  }
  return usage_error(state, {.kind = UsageErrorKind::kMissingValue, .option = &option});
}

Stop take_long(ParseState& state, std::string_view arg) {
  std::string_view name = arg.substr(2);
  std::optional<std::string_view> value;
  if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
    value = name.substr(equals + 1);
    name = name.substr(0, equals);
  }
  const OptionDef* option = find_long(state.chain, name);
  if (option == nullptr) {
    return unexpected(state, arg);
  }
  return take_option(state, *option, value);
}

// A cluster of short flags, where a short option that takes a value takes the rest.
Stop take_short(ParseState& state, std::string_view arg) {
  for (std::size_t i = 1; i < arg.size(); ++i) {
    const OptionDef* option = find_short(state.chain, arg[i]);
    if (option == nullptr) {
      return unexpected(state, fmt::format("-{}", arg[i]));
    }
    if (option->kind == OptionKind::kValue) {
      std::optional<std::string_view> value;
      if (i + 1 < arg.size()) {
        value = arg.substr(i + 1);
        if (value->front() == '=') {
          value->remove_prefix(1);
        }
      }
      return take_option(state, *option, value);
    }
    if (Stop ended = take_option(state, *option, std::nullopt)) {
      return ended;
    }
  }
  return std::nullopt;
}

bool is_help_subcommand(const CommandDef& command, std::string_view name) {
  return command.help_subcommand && name == kHelpSubcommandName;
}

// `help`, `help NAME`, `help NAME SUB`: the help of the command named, on standard output.
ParseStop help_subcommand(ParseState& state) {
  ParseStop help = stop(state, StopKind::kHelp);
  while (state.next < state.tokens.size()) {
    const std::string_view name = state.tokens[state.next++].text;
    if (is_help_subcommand(*help.chain.back(), name)) {
      help.kind = StopKind::kHelpOfHelp;
      return help;
    }
    const CommandDef* found = find_subcommand(*help.chain.back(), name);
    if (found == nullptr) {
      return usage_error(
          state, {.kind = UsageErrorKind::kUnrecognizedSubcommand, .argument = std::string(name)});
    }
    help.chain.push_back(found);
  }
  return help;
}

// Chooses the subcommand `name` of the current command: the words that follow are its own.
Stop take_subcommand(ParseState& state, std::string_view name) {
  const CommandDef& command = *state.chain.back();
  if (is_help_subcommand(command, name)) {
    return help_subcommand(state);
  }
  const CommandDef* found = find_subcommand(command, name);
  if (found == nullptr) {
    return usage_error(
        state, {.kind = UsageErrorKind::kUnrecognizedSubcommand, .argument = std::string(name)});
  }
  Matches& matches = current_matches(state);
  matches.subcommand_name = std::string(name);
  matches.subcommand.emplace_back();
  state.chain.push_back(found);
  state.position = 0;
  state.only_positionals = false;
  return std::nullopt;
}

Stop take_positional(ParseState& state, std::string_view arg) {
  const std::vector<PositionalDef>& positionals = state.chain.back()->positionals;
  if (state.position >= positionals.size()) {
    return unexpected(state, arg);
  }
  const PositionalDef& positional = positionals[state.position];
  if (!positional.repeatable) {
    ++state.position;
  }
  if (positional.takes_rest) {
    state.only_positionals = true;
  }
  return add_value(state, current_matches(state), positional.id, std::string(arg), positional.range,
                   {.positional = &positional});
}

// Applies one token to the grammar. After "--" every token is a word; a word names a subcommand
// where the command has them, and is a positional argument otherwise.
Stop take_token(ParseState& state, const Token& token) {
  if (!state.only_positionals) {
    switch (token.kind) {
      case TokenKind::kEndOfOptions:
        state.only_positionals = true;
        return std::nullopt;
      case TokenKind::kLong:
        return take_long(state, token.text);
      case TokenKind::kShort:
        return take_short(state, token.text);
      case TokenKind::kWord:
        break;
    }
  }
  if (takes_subcommands(*state.chain.back())) {
    return take_subcommand(state, token.text);
  }
  return take_positional(state, token.text);
}

// The option of `command` that stands in place of its positional arguments, if it was given.
const OptionDef* given_instead_of_positionals(const CommandDef& command, const Matches& matches) {
  for (const OptionDef& option : command.options) {
    if (option.instead_of_positionals && matches.value_of(option.id) != nullptr) {
      return &option;
    }
  }
  return nullptr;
}

// Once the tokens are used up: the last command chosen has what it requires.
Stop check_complete(ParseState& state) {
  const CommandDef& command = *state.chain.back();
  const Matches& matches = current_matches(state);
  const OptionDef* instead = given_instead_of_positionals(command, matches);
  UsageError missing{.kind = UsageErrorKind::kMissingArguments};
  for (const PositionalDef& positional : command.positionals) {
    const bool given = matches.value_of(positional.id) != nullptr;
    if (instead != nullptr && given) {
      return usage_error(
          state, {.kind = UsageErrorKind::kConflict, .option = instead, .positional = &positional});
    }
    if (instead == nullptr && positional.required && !given) {
      missing.missing.push_back(&positional);
    }
  }
  if (!missing.missing.empty()) {
    return usage_error(state, std::move(missing));
  }
  if (command.subcommand_required && matches.subcommand.empty()) {
    return usage_error(state, {.kind = UsageErrorKind::kMissingSubcommand});
  }
  return std::nullopt;
}

// ---- Rendering a stop ------------------------------------------------------------------------

// The name usage lines show: the invoked file's, or the command's own when that is empty (a path
// ending in a separator).
std::string_view shown_program(const CommandDef& root, std::string_view program) {
  return program.empty() ? root.name : program;
}

// How the option or positional argument that an error concerns is shown.
std::string concerned_display(const UsageError& error) {
  return error.option != nullptr ? option_display(*error.option)
                                 : positional_display(*error.positional);
}

std::string subcommand_names(const CommandDef& command) {
  std::string names;
  for (const SubcommandEntry& entry : subcommand_entries(command)) {
    names += names.empty() ? "" : ", ";
    names += entry.name;
  }
  return names;
}

// The message of a usage error, as its first line after "error: " reads.
std::string usage_message(const UsageError& error, const CommandDef& command,
                          std::string_view program) {
  switch (error.kind) {
    case UsageErrorKind::kInvalidUtf8:
      return "invalid UTF-8 was detected in one or more arguments";
    case UsageErrorKind::kUnexpectedArgument: {
      std::string message = fmt::format("unexpected argument '{}' found", error.argument);
      if (looks_like_option(error.argument)) {
        message += fmt::format("\n\n  tip: to pass '{0}' as a value, use '-- {0}'", error.argument);
      }
      return message;
    }
    case UsageErrorKind::kInvalidValue:
      return fmt::format("invalid value '{}' for '{}': {}", error.argument,
                         concerned_display(error), error.reason);
    case UsageErrorKind::kValueOutOfRange: {
      const IntegerRange range =
          error.option != nullptr ? *error.option->range : *error.positional->range;
      return fmt::format("invalid value '{}' for '{}': {} is not in {}..={}", error.argument,
                         concerned_display(error), error.number, range.min, range.max);
    }
    case UsageErrorKind::kRepeatedOption:
      return fmt::format("the argument '{}' cannot be used multiple times",
                         option_display(*error.option));
    case UsageErrorKind::kUnexpectedValue:
      return fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                         error.argument, option_display(*error.option));
    case UsageErrorKind::kMissingValue:
      return fmt::format("a value is required for '{}' but none was supplied",
                         option_display(*error.option));
    case UsageErrorKind::kUnrecognizedSubcommand:
      return fmt::format("unrecognized subcommand '{}'", error.argument);
    case UsageErrorKind::kMissingArguments: {
      std::string message = "the following required arguments were not provided:";
      for (const PositionalDef* positional : error.missing) {
        fmt::format_to(std::back_inserter(message), "\n  {}", positional_display(*positional));
      }
      return message;
    }
    case UsageErrorKind::kConflict:
      return fmt::format("the argument '{}' cannot be used with '{}'",
                         option_display(*error.option), positional_display(*error.positional));
    case UsageErrorKind::kMissingSubcommand:
      return fmt::format("'{}' requires a subcommand but one was not provided\n  [subcommands: {}]",
                         program, subcommand_names(command));
  }
  return {};
}

// A value's own error shows no usage line: the message names the argument already.
bool shows_usage(UsageErrorKind kind) {
  return kind != UsageErrorKind::kInvalidValue && kind != UsageErrorKind::kValueOutOfRange;
}

// A default is checked like a given value; one that fails is a fault of the grammar.
void apply_defaults(const CommandDef& root, Matches& top) {
  for (const OptionDef& option : root.options) {
    if (option.default_value && top.value_of(option.id) == nullptr) {
      auto checked = checked_value(option.id, std::string(*option.default_value), option.range,
                                   {.option = &option});
      if (const auto* error = std::get_if<UsageError>(&checked)) {
        diagnostics::panic(fmt::format("the default of {} fails its own check: {}",
                                       option_display(option),
                                       usage_message(*error, root, root.name)));
      }
      top.values.push_back(std::get<MatchedValue>(std::move(checked)));
    }
  }
}

}  // namespace

const MatchedValue* Matches::find(std::string_view id) const {
  for (const MatchedValue& matched : values) {
    if (matched.id == id) {
      return &matched;
    }
  }
  return nullptr;
}

const std::string* Matches::value_of(std::string_view id) const {
  const MatchedValue* matched = find(id);
  return matched != nullptr ? &matched->value : nullptr;
}

std::vector<std::string> Matches::values_of(std::string_view id) const {
  std::vector<std::string> found;
  for (const MatchedValue& matched : values) {
    if (matched.id == id) {
      found.push_back(matched.value);
    }
  }
  return found;
}

void integer_type_mismatch(const MatchedValue& matched) {
  diagnostics::panic(
      fmt::format("the value '{}' of '{}' is read as an integer its grammar does not give",
                  matched.value, matched.id));
}

std::variant<Matches, ParseStop> parse_command_line(const CommandDef& root,
                                                    const std::vector<std::string>& args) {
  ParseState state{.tokens = tokens_of(args), .chain = {&root}};
  if (args.empty() && root.help_without_arguments) {
    return stop(state, StopKind::kNoArguments);
  }
  for (const std::string& arg : args) {
    if (!text::utf8_valid(arg)) {
      return usage_error(state, {.kind = UsageErrorKind::kInvalidUtf8});
    }
  }
  while (state.next < state.tokens.size()) {
    const Token token = state.tokens[state.next++];
    if (Stop ended = take_token(state, token)) {
      return std::move(*ended);
    }
  }
  if (Stop ended = check_complete(state)) {
    return std::move(*ended);
  }
  apply_defaults(root, state.top);
  return std::move(state.top);
}

UsageErrorParts usage_error_parts(const ParseStop& stop, std::string_view program) {
  program = shown_program(*stop.chain.front(), program);
  return {usage_message(stop.error, *stop.chain.back(), program), render_usage(stop.chain, program),
          shows_usage(stop.error.kind), kUsageErrorHint};
}

std::string render_usage_error(const UsageErrorParts& parts) {
  std::string out = fmt::format("error: {}\n\n", parts.message);
  if (parts.shows_usage) {
    fmt::format_to(std::back_inserter(out), "{}\n\n", parts.usage);
  }
  fmt::format_to(std::back_inserter(out), "{}\n", parts.hint);
  return out;
}

StopOutput render_stop(const ParseStop& stop, std::string_view program) {
  const CommandDef& root = *stop.chain.front();
  program = shown_program(root, program);
  switch (stop.kind) {
    case StopKind::kHelp:
      return {platform::kExitSuccess, false, render_help(stop.chain, program)};
    case StopKind::kHelpOfHelp:
      return {platform::kExitSuccess, false, render_help_subcommand_help(stop.chain, program)};
    case StopKind::kVersion:
      return {platform::kExitSuccess, false, fmt::format("{} {}\n", root.name, root.version)};
    case StopKind::kNoArguments:
      return {platform::kExitUsage, true, render_help(stop.chain, program)};
    case StopKind::kUsageError:
      break;
  }
  return {platform::kExitUsage, true, render_usage_error(usage_error_parts(stop, program))};
}

std::string usage_error_text(const CommandDef& root, std::string_view program,
                             std::string_view message) {
  program = shown_program(root, program);
  return render_usage_error(
      {std::string(message), render_usage({&root}, program), true, kUsageErrorHint});
}

Matches parse_or_exit(const CommandDef& root, std::string_view program,
                      const std::vector<std::string>& args) {
  auto parsed = parse_command_line(root, args);
  if (const auto* stopped = std::get_if<ParseStop>(&parsed)) {
    const StopOutput output = render_stop(*stopped, program);
    output.to_stderr ? platform::write_stderr(output.text) : platform::write_stdout(output.text);
    platform::end_process(output.status);
  }
  return std::get<Matches>(std::move(parsed));
}

}  // namespace cli
