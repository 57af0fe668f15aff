// lumenpanel's command line as data, shared with the tools that document it.
#pragma once

#include "build_config.h"
#include "cli/grammar.h"

/// The simulator's options: where to listen, and the ways it can be told to misbehave.
inline cli::CommandDef lumenpanel_grammar() {
  return {
      .name = "lumenpanel",
      .about = kLumenpanelAbout,
      .version = kVersion,
      .options =
          {
              {.id = "listen",
               .short_name = 'l',
               .long_name = "listen",
               .value_name = "ADDR:PORT",
               .help = "Address to listen on (port 0: any free port)",
               .default_value = "127.0.0.1:1100"},
              {.id = "reply-command",
               .long_name = "reply-command",
               .value_name = "N",
               .help = "Answer every valid request with reply command N instead of ACK (8)",
               .range = cli::IntegerRange{0, 255}},
              {.id = "silent",
               .long_name = "silent",
               .help = "Never answer",
               .kind = cli::OptionKind::kFlag},
              {.id = "close-after",
               .long_name = "close-after",
               .value_name = "N",
               .help = "Close each connection after N requests",
               .range = cli::IntegerRange{0, 1'000'000'000}},
              cli::help_option(),
              cli::version_option(),
          },
  };
}
