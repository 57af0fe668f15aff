// lumenfleet's command line as data, shared with the tools that document it.
#pragma once

#include <cstdint>
#include <string_view>

#include "build_config.h"
#include "cli/grammar.h"
#include "text/joined.h"

namespace lumenfleet {

/// The program's name: its command line's, and the target of its log events.
inline constexpr std::string_view kLumenfleetName = "lumenfleet";

/// The most connections in progress at once.
inline constexpr std::int64_t kMaxJobs = 1000;
/// Connections in progress at once unless --jobs says otherwise: enough to write a thousand
/// panels on a local network in well under a second, few enough for a small board, whose open
/// files and memory it bounds.
inline constexpr std::int64_t kDefaultJobs = 100;

/// The ids of the options and arguments, by which lumenfleet reads what was given.
inline constexpr std::string_view kPlanId = "plan";
inline constexpr std::string_view kJobsId = "jobs";
inline constexpr std::string_view kJsonId = "json";
inline constexpr std::string_view kMetricsId = "metrics";
inline constexpr std::string_view kPanelListId = "panels";
inline constexpr std::string_view kCommandId = "command";
inline constexpr std::string_view kArgumentsId = "arguments";

namespace grammar_detail {

inline constexpr std::string_view kDefaultJobsText[] = {text::decimal<kDefaultJobs>};

}  // namespace grammar_detail

/// lumenfleet's options, then the list of panels and the lumenctl command that each is given;
/// or, in their place, a plan that gives each panel its own commands.
inline cli::CommandDef lumenfleet_grammar() {
  return {
      .name = kLumenfleetName,
      .about = build::kLumenfleetAbout,
      .version = build::kVersion,
      .options =
          {
              {.id = kPlanId,
               .long_name = "plan",
               .value_name = "FILE",
               .help = "Run the commands of a plan instead: JSON Lines, one {\"host\": "
                       "\"HOST[:PORT]\", "
                       "\"command\": [ARGUMENT, ...]} a line (-: standard input)",
               .instead_of_positionals = true,
               .file_path = true},
              {.id = kJobsId,
               .short_name = 'j',
               .long_name = "jobs",
               .value_name = "N",
               .help = "Connections to panels in progress at once",
               .default_value = text::joined<grammar_detail::kDefaultJobsText>,
               .range = cli::IntegerRange{1, kMaxJobs}},
              {.id = kJsonId,
               .long_name = "json",
               .help = "Print one JSON object per panel on standard output when it is done",
               .kind = cli::OptionKind::kFlag},
              {.id = kMetricsId,
               .long_name = "metrics",
               .value_name = "FILE",
               .help = "At the run's end, replace FILE with its outcome as metrics for "
                       "Prometheus, as node_exporter's textfile collector reads them",
               .file_path = true},
              cli::help_option(),
              cli::version_option(),
          },
      .positionals =
          {
              {.id = kPanelListId,
               .value_name = "PANELS",
               .help = "File of panels, one HOST[:PORT] a line (-: standard input)",
               .takes_rest = true,
               .file_path = true},
              {.id = kCommandId,
               .value_name = "COMMAND",
               .help = "The lumenctl command to run on each, as after `lumenctl --host PANEL`"},
              {.id = kArgumentsId,
               .value_name = "ARGUMENT",
               .help = "Its arguments",
               .required = false,
               .repeatable = true},
          },
      .help_without_arguments = true,
      // Its option texts are long: wrapped, they fit a terminal of 100 columns.
      .help_width = 100,
  };
}

}  // namespace lumenfleet
