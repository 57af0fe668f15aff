// lumenctl's command line as data: the grammar from which the parser renders every help, usage
// and error text, shared with the tools that exercise and document it.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "build_config.h"
#include "cli/grammar.h"
#include "link/address.h"
#include "text/joined.h"

/// The subcommands' names, which the grammar defines and the conversion of a parse selects by.
inline constexpr std::string_view kWriteLineName = "write-line";
inline constexpr std::string_view kWriteLinesName = "write-lines";
inline constexpr std::string_view kClearLinesName = "clear-lines";
inline constexpr std::string_view kSetBrightnessName = "set-brightness";
inline constexpr std::string_view kDisplayOffName = "display-off";
inline constexpr std::string_view kDisplayOnName = "display-on";

/// The ids of the values that the conversion of a parse reads.
inline constexpr std::string_view kHostId = "host";
inline constexpr std::string_view kIndexId = "index";
inline constexpr std::string_view kTextId = "text";
inline constexpr std::string_view kTextsId = "texts";
inline constexpr std::string_view kPercentId = "percent";

namespace lumenctl_grammar_detail {

/// The help of --host, which names the default port.
inline constexpr std::string_view kHostHelp[] = {"Panel address; the port defaults to ",
                                                 kDefaultPort, " when omitted"};

/// A panel subcommand: its own long-only --help, and the global --host from the top level.
inline cli::CommandDef subcommand(std::string_view name, std::string_view about,
                                  std::vector<cli::PositionalDef> positionals = {}) {
  return {.name = name,
          .about = about,
          .options = {cli::help_option()},
          .positionals = std::move(positionals)};
}

}  // namespace lumenctl_grammar_detail

/// The whole grammar: --host (global, with the build's default), --help, --version and the
/// six panel subcommands, with the built-in help subcommand.
inline cli::CommandDef lumenctl_grammar() {
  using lumenctl_grammar_detail::subcommand;
  return {
      .name = "lumenctl",
      .about = kLumenctlAbout,
      .version = kVersion,
      .options =
          {
              {.id = kHostId,
               .short_name = 'h',
               .long_name = "host",
               .value_name = "HOST[:PORT]",
               .help = joined<lumenctl_grammar_detail::kHostHelp>,
               .default_value = kDefaultHost,
               .global = true},
              cli::help_option(),
              cli::version_option(),
          },
      .subcommands =
          {
              subcommand(kWriteLineName, "Write one variable text",
                         {{.id = kIndexId,
                           .value_name = "INDEX",
                           .help = "Variable number, 1 - 255",
                           .range = cli::IntegerRange{1, 255}},
                          {.id = kTextId, .value_name = "TEXT", .help = "Text to display"}}),
              subcommand(kWriteLinesName,
                         "Write several variable texts over one connection, starting at variable 1",
                         {{.id = kTextsId, .value_name = "TEXT", .repeatable = true}}),
              subcommand(kClearLinesName, "Blank the first three text variables"),
              subcommand(kSetBrightnessName, "Set the panel brightness",
                         {{.id = kPercentId,
                           .value_name = "PERCENT",
                           .help = "Brightness in percent, 0 - 100",
                           .range = cli::IntegerRange{0, 100}}}),
              subcommand(kDisplayOffName, "Blank the panel display"),
              subcommand(kDisplayOnName, "Re-enable the panel display"),
          },
      .subcommand_required = true,
      .help_subcommand = true,
      .help_without_arguments = true,
  };
}
