#include "cli/command_line.h"

#include <fmt/format.h>

#include "cli/help.h"
#include "cli/integer.h"
#include "diagnostics/panic.h"
#include "platform/process.h"
#include "text/utf8.h"

namespace cli {
namespace {

bool looks_like_option(std::string_view arg) {
  return arg.size() > 1 && arg.front() == '-';
}

// The name usage lines show: the invoked file's, or the command's own when that is empty (a path
// ending in a separator).
std::string_view shown_program(const CommandDef& root, std::string_view program) {
  return program.empty() ? root.name : program;
}

// The state of one parse: the arguments, the position, and the chain of chosen commands.
class Parser {
 public:
  Parser(std::string_view program, const std::vector<std::string>& args)
      : program_(program), args_(args) {}

  std::variant<Matches, ParseExit> run(const CommandDef& root) {
    chain_.push_back(&root);
    Matches top;
    if (auto exit = parse_command(top, top)) {
      return std::move(*exit);
    }
    apply_defaults(root, top);
    return top;
  }

 private:
  using Outcome = std::optional<ParseExit>;

  ParseExit fail(std::string_view message, bool with_usage = true) const {
    return {kExitUsage, true, render_error(chain_, program_, message, with_usage)};
  }

  ParseExit unexpected(std::string_view arg) const {
    std::string message = fmt::format("unexpected argument '{}' found", arg);
    if (looks_like_option(arg)) {
      message += fmt::format("\n\n  tip: to pass '{}' as a value, use '-- {}'", arg, arg);
    }
    return fail(message);
  }

  // The option of the current command that `named` picks, searched from its own options up to
  // the global ones above it, so that an option of its own hides a global one of the same name.
  template <typename Named>
  const OptionDef* find_option(Named named) const {
    for (std::size_t level = chain_.size(); level-- > 0;) {
      for (const OptionDef& option : chain_[level]->options) {
        if (accepts_option(chain_, level, option) && named(option)) {
          return &option;
        }
      }
    }
    return nullptr;
  }

  // An empty name matches no option, also none that lacks a long or a short name.
  const OptionDef* find_long(std::string_view name) const {
    return find_option(
        [name](const OptionDef& option) { return !name.empty() && option.long_name == name; });
  }

  const OptionDef* find_short(char name) const {
    return find_option(
        [name](const OptionDef& option) { return name != 0 && option.short_name == name; });
  }

  // Adds a value to `target`, checked against its range as a decimal integer, or gives the
  // usage error; `shown` names the argument in it.
  template <typename Shown>
  Outcome add(Matches& target, std::string_view id, const std::string& value,
              const std::optional<IntegerRange>& range, Shown shown) const {
    if (!range) {
      target.values.push_back({id, value, std::nullopt});
      return std::nullopt;
    }
    const auto parsed = parse_integer(value);
    if (const auto* reason = std::get_if<std::string>(&parsed)) {
      return fail(fmt::format("invalid value '{}' for '{}': {}", value, shown(), *reason), false);
    }
    const std::int64_t number = std::get<std::int64_t>(parsed);
    if (number < range->min || number > range->max) {
      return fail(fmt::format("invalid value '{}' for '{}': {} is not in {}..={}", value, shown(),
                              number, range->min, range->max),
                  false);
    }
    target.values.push_back({id, std::to_string(number), number});
    return std::nullopt;
  }

  // Stores a value: a global option's at the top level, where it is read back.
  Outcome store(const OptionDef& option, const std::string& value, Matches& top, Matches& local) {
    Matches& target = option.global ? top : local;
    if (target.value_of(option.id) != nullptr) {
      return fail(
          fmt::format("the argument '{}' cannot be used multiple times", option_display(option)));
    }
    return add(target, option.id, value, option.range, [&] { return option_display(option); });
  }

  // Acts on an option; `inline_value` is the text after "=" or after a short name.
  Outcome take_option(const OptionDef& option, std::optional<std::string_view> inline_value,
                      Matches& top, Matches& local) {
    if (option.kind != OptionKind::kValue) {
      if (inline_value) {
        return fail(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                *inline_value, option_display(option)));
      }
      if (option.kind == OptionKind::kFlag) {
        return store(option, "true", top, local);
      }
      if (option.kind == OptionKind::kHelp) {
        return ParseExit{kExitSuccess, false, render_help(chain_, program_)};
      }
      return ParseExit{kExitSuccess, false,
                       fmt::format("{} {}\n", chain_.front()->name, chain_.front()->version)};
    }
    if (inline_value) {
      return store(option, std::string(*inline_value), top, local);
    }
    if (next_ < args_.size() && !looks_like_option(args_[next_])) {
      return store(option, args_[next_++], top, local);
    }
    return fail(
        fmt::format("a value is required for '{}' but none was supplied", option_display(option)));
  }

  Outcome take_long(std::string_view arg, Matches& top, Matches& local) {
    std::string_view name = arg.substr(2);
    std::optional<std::string_view> value;
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    const OptionDef* option = find_long(name);
    if (option == nullptr) {
      return unexpected(arg);
    }
    return take_option(*option, value, top, local);
  }

  // A cluster of short flags, where a short option that takes a value takes the rest.
  Outcome take_short(std::string_view arg, Matches& top, Matches& local) {
    for (std::size_t i = 1; i < arg.size(); ++i) {
      const OptionDef* option = find_short(arg[i]);
      if (option == nullptr) {
        return unexpected(fmt::format("-{}", arg[i]));
      }
      if (option->kind == OptionKind::kValue) {
        std::optional<std::string_view> value;
        if (i + 1 < arg.size()) {
          value = arg.substr(i + 1);
          if (value->front() == '=') {
            value->remove_prefix(1);
          }
        }
        return take_option(*option, value, top, local);
      }
      if (auto exit = take_option(*option, std::nullopt, top, local)) {
        return exit;
      }
    }
    return std::nullopt;
  }

  static bool is_help_subcommand(const CommandDef& command, std::string_view name) {
    return command.help_subcommand && name == kHelpSubcommandName;
  }

  // `help`, `help NAME`, `help NAME SUB`: the help of the command named, on standard output.
  Outcome help_subcommand() {
    CommandChain chain = chain_;
    while (next_ < args_.size()) {
      const std::string& name = args_[next_++];
      if (is_help_subcommand(*chain.back(), name)) {
        return ParseExit{kExitSuccess, false, render_help_subcommand_help(chain, program_)};
      }
      const CommandDef* found = find_subcommand(*chain.back(), name);
      if (found == nullptr) {
        return fail(fmt::format("unrecognized subcommand '{}'", name));
      }
      chain.push_back(found);
    }
    return ParseExit{kExitSuccess, false, render_help(chain, program_)};
  }

  Outcome take_subcommand(const std::string& name, Matches& top, Matches& local) {
    const CommandDef& command = *chain_.back();
    if (is_help_subcommand(command, name)) {
      return help_subcommand();
    }
    const CommandDef* found = find_subcommand(command, name);
    if (found == nullptr) {
      return fail(fmt::format("unrecognized subcommand '{}'", name));
    }
    local.subcommand_name = name;
    local.subcommand.emplace_back();
    chain_.push_back(found);
    return parse_command(top, local.subcommand.back());
  }

  Outcome take_positional(const std::string& arg, std::size_t& position, Matches& local) {
    const std::vector<PositionalDef>& positionals = chain_.back()->positionals;
    if (position >= positionals.size()) {
      return unexpected(arg);
    }
    const PositionalDef& positional = positionals[position];
    if (!positional.repeatable) {
      ++position;
    }
    return add(local, positional.id, arg, positional.range,
               [&] { return positional_display(positional); });
  }

  Outcome check_complete(const Matches& local) const {
    const CommandDef& command = *chain_.back();
    std::string missing;
    for (const PositionalDef& positional : command.positionals) {
      if (positional.required && local.value_of(positional.id) == nullptr) {
        missing += fmt::format("\n  {}", positional_display(positional));
      }
    }
    if (!missing.empty()) {
      return fail(fmt::format("the following required arguments were not provided:{}", missing));
    }
    if (command.subcommand_required && local.subcommand.empty()) {
      std::string names;
      for (const SubcommandEntry& entry : subcommand_entries(command)) {
        names += names.empty() ? "" : ", ";
        names += entry.name;
      }
      return fail(
          fmt::format("'{}' requires a subcommand but one was not provided\n"
                      "  [subcommands: {}]",
                      program_, names));
    }
    return std::nullopt;
  }

  Outcome parse_command(Matches& top, Matches& local) {
    const CommandDef& command = *chain_.back();
    std::size_t position = 0;
    bool only_positionals = false;
    while (next_ < args_.size()) {
      const std::string& arg = args_[next_++];
      Outcome outcome;
      if (!only_positionals && arg == "--") {
        only_positionals = true;
        continue;
      }
      if (!only_positionals && arg.starts_with("--")) {
        outcome = take_long(arg, top, local);
      } else if (!only_positionals && looks_like_option(arg)) {
        outcome = take_short(arg, top, local);
      } else if (takes_subcommands(command)) {
        return take_subcommand(arg, top, local);
      } else {
        outcome = take_positional(arg, position, local);
      }
      if (outcome) {
        return outcome;
      }
    }
    return check_complete(local);
  }

  // A default is checked like a given value; one that fails is a fault of the grammar.
  void apply_defaults(const CommandDef& root, Matches& top) const {
    for (const OptionDef& option : root.options) {
      if (option.default_value && top.value_of(option.id) == nullptr) {
        if (auto exit = add(top, option.id, std::string(*option.default_value), option.range,
                            [&] { return option_display(option); })) {
          panic(fmt::format("the default of {} fails its own check: {}", option_display(option),
                            exit->text));
        }
      }
    }
  }

  std::string_view program_;
  const std::vector<std::string>& args_;
  std::size_t next_ = 0;
  CommandChain chain_;
};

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
  panic(fmt::format("the value '{}' of '{}' is read as an integer its grammar does not give",
                    matched.value, matched.id));
}

std::variant<Matches, ParseExit> parse_command_line(const CommandDef& root,
                                                    std::string_view program,
                                                    const std::vector<std::string>& args) {
  program = shown_program(root, program);
  const CommandChain top{&root};
  if (args.empty() && root.help_without_arguments) {
    return ParseExit{kExitUsage, true, render_help(top, program)};
  }
  for (const std::string& arg : args) {
    if (!utf8_valid(arg)) {
      return usage_error(root, program, "invalid UTF-8 was detected in one or more arguments");
    }
  }
  return Parser(program, args).run(root);
}

Matches parse_or_exit(const CommandDef& root, std::string_view program,
                      const std::vector<std::string>& args) {
  auto parsed = parse_command_line(root, program, args);
  if (const auto* exit = std::get_if<ParseExit>(&parsed)) {
    exit->to_stderr ? write_stderr(exit->text) : write_stdout(exit->text);
    end_process(exit->status);
  }
  return std::get<Matches>(std::move(parsed));
}

ParseExit usage_error(const CommandDef& root, std::string_view program, std::string_view message) {
  return {kExitUsage, true, render_error({&root}, shown_program(root, program), message)};
}

}  // namespace cli
