// Build-time generator of lumenctl's, lumenfleet's and lumenpanel's shell completion scripts and
// manual pages, from the same grammars and build facts as the programs themselves.
//
//   lumenctl_docgen completion bash|zsh|fish PROGRAM OUT
//   lumenctl_docgen manual PROGRAM TEMPLATE OUT [NAME=VALUE]...
//
// A manual template is scdoc markup with @NAME@ placeholders for the generated sections, the
// build's facts, the range of each option that has one (@ID_RANGE@, its id in capitals with '_'
// for '-') and the facts that only the build system knows, given as NAME=VALUE (where the
// packages install their files); a placeholder left unknown fails the build.
#include "text/format.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "build_config.h"
#include "cli/completion.h"
#include "cli/manual.h"
#include "diagnostics/log.h"
#include "diagnostics/log_filter.h"
#include "lumenfleet/grammar.h"
#include "lumenfleet/panel_list.h"
#include "lumenpanel/grammar.h"
#include "main.h"

namespace {

constexpr std::size_t kMebibyte = std::size_t{1024} * 1024;

std::optional<cli::CommandDef> grammar(std::string_view program) {
  if (program == "lumenctl") {
    return lumenctl::lumenctl_grammar();
  }
  if (program == "lumenpanel") {
    return lumenpanel::lumenpanel_grammar();
  }
  if (program == "lumenfleet") {
    return lumenfleet::lumenfleet_grammar();
  }
  return std::nullopt;
}

/// A placeholder and the text that takes its place.
using Fill = std::pair<std::string, std::string>;

// "@PANELS_RANGE@" for the option whose id is "panels".
std::string range_placeholder(std::string_view id) {
  std::string name;
  for (const char c : id) {
    name += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return fmt::format("@{}_RANGE@", name);
}

// The build system's facts, NAME=VALUE each, as the placeholders @NAME@; nothing when one is not
// of that form.
std::optional<std::vector<Fill>> given_facts(const std::vector<std::string>& args) {
  std::vector<Fill> facts;
  for (const std::string& arg : args) {
    const std::size_t equals = arg.find('=');
    if (equals == 0 || equals == std::string::npos ||
        arg.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") != equals) {
      return std::nullopt;
    }
    facts.emplace_back(fmt::format("@{}@", arg.substr(0, equals)),
                       cli::scdoc_escape(arg.substr(equals + 1)));
  }
  return facts;
}

std::string fill(std::string text, const cli::CommandDef& root, const std::vector<Fill>& facts) {
  const cli::ManualSections sections = cli::manual_sections(root);
  std::vector<Fill> values = {
      {"@VERSION@", std::string(build::kVersion)},
      {"@DEFAULT_HOST@", cli::scdoc_escape(build::kDefaultHost)},
      {"@DEFAULT_PORT@", cli::scdoc_escape(net::kDefaultPort)},
      {"@LOG_FILE@", cli::scdoc_escape(build::kLogFile)},
      {"@LOG_DIR@", cli::scdoc_escape(diagnostics::log_directory(std::string(build::kLogFile)))},
      {"@LOG_VARIABLE@", cli::scdoc_escape(diagnostics::kLogFilterVariable)},
      // Each program's events name the program: its default filter passes its own.
      {"@DEFAULT_FILTER@", cli::scdoc_escape(diagnostics::default_directive(root.name))},
      {"@MAX_INPUT@", fmt::format("{} MiB", lumenfleet::kMaxInputBytes / kMebibyte)},
      {"@SYNOPSIS@", sections.synopsis},
      {"@COMMANDS@", sections.commands},
      {"@ARGUMENTS@", sections.arguments},
      {"@OPTIONS@", sections.options},
  };
  for (const cli::OptionDef& option : root.options) {
    if (option.range) {
      values.emplace_back(range_placeholder(option.id), cli::range_text(*option.range));
    }
  }
  values.insert(values.end(), facts.begin(), facts.end());
  for (const auto& [placeholder, value] : values) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

std::optional<std::string> completion(std::string_view shell, const cli::CommandDef& root) {
  if (shell == "bash") {
    return cli::bash_completion(root);
  }
  if (shell == "zsh") {
    return cli::zsh_completion(root);
  }
  if (shell == "fish") {
    return cli::fish_completion(root);
  }
  return std::nullopt;
}

std::optional<std::string> read_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return std::nullopt;
  }
  std::string text;
  char chunk[4096];
  for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    text.append(chunk, count);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? std::nullopt : std::optional<std::string>(std::move(text));
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

int fail(const std::string& message) {
  std::fputs(fmt::format("lumenctl_docgen: {}\n", message).c_str(), stderr);
  return 1;
}

// The first placeholder left in `text`: "@", capital letters or underscores, "@".
std::optional<std::string> placeholder_left(const std::string& text) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
    const std::size_t end = text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_", at + 1);
    if (end != std::string::npos && end > at + 1 && text[end] == '@') {
      return text.substr(at, end - at + 1);
    }
  }
  return std::nullopt;
}

constexpr std::string_view kUsage =
    "usage: completion bash|zsh|fish PROGRAM OUT | manual PROGRAM TEMPLATE OUT [NAME=VALUE]...";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "completion") {
    const std::optional<cli::CommandDef> root = grammar(args[2]);
    const std::optional<std::string> script =
        root ? completion(args[1], *root) : std::optional<std::string>();
    if (!script) {
      return fail(std::string(kUsage));
    }
    return write_file(args[3], *script) ? 0 : fail("cannot write " + args[3]);
  }
  const std::optional<cli::CommandDef> root =
      args.size() >= 4 && args[0] == "manual" ? grammar(args[1]) : std::nullopt;
  const std::optional<std::vector<Fill>> facts =
      root ? given_facts(std::vector<std::string>(args.begin() + 4, args.end())) : std::nullopt;
  if (facts) {
    const std::optional<std::string> text = read_file(args[2]);
    if (!text) {
      return fail("cannot read " + args[2]);
    }
    const std::string page = fill(*text, *root, *facts);
    if (const std::optional<std::string> left = placeholder_left(page)) {
      return fail(fmt::format("{}: unknown placeholder {}", args[2], *left));
    }
    return write_file(args[3], page) ? 0 : fail("cannot write " + args[3]);
  }
  return fail(std::string(kUsage));
}
