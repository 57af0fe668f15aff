// lumenpanel's command line as data, shared with the tools that document it.
#pragma once

#include <cstdint>

#include "build_config.h"
#include "cli/grammar.h"
#include "protocol/frame.h"
#include "text/joined.h"

namespace lumenpanel {

/// The simulator's name, on its command line and as the target of its log.
inline constexpr std::string_view kLumenpanelName = "lumenpanel";
/// The most panels one simulator runs.
inline constexpr std::int64_t kMaxSimulatedPanels = 1000;
/// The longest delay before an answer, in milliseconds: ten minutes.
inline constexpr std::int64_t kMaxDelayMs = 600'000;
/// How long an idle connection is kept unless the command line says, in seconds.
inline constexpr std::int64_t kDefaultIdleSeconds = 60;
/// The longest idle time-out, in seconds: a day.
inline constexpr std::int64_t kMaxIdleSeconds = 86'400;

/// The ids of the options, by which the simulator reads what was given.
inline constexpr std::string_view kListenId = "listen";
inline constexpr std::string_view kPanelsId = "panels";
inline constexpr std::string_view kReplyCommandId = "reply-command";
inline constexpr std::string_view kSilentId = "silent";
inline constexpr std::string_view kCloseAfterId = "close-after";
inline constexpr std::string_view kDelayId = "delay";
inline constexpr std::string_view kIdleTimeoutId = "idle-timeout";
inline constexpr std::string_view kGarbleId = "garble";
inline constexpr std::string_view kTruncateId = "truncate";
inline constexpr std::string_view kWebId = "web";
inline constexpr std::string_view kLinesId = "lines";
inline constexpr std::string_view kColumnsId = "columns";

namespace grammar_detail {

/// The help of --reply-command, which names the acknowledgement's code.
inline constexpr std::string_view kReplyCommandHelp[] = {
    "Answer every valid request with reply command N instead of ACK (",
    text::decimal<protocol::ACK>, ")"};

}  // namespace grammar_detail

/// The simulator's options: where to listen, how many panels, and the ways they can be told to
/// misbehave.
inline cli::CommandDef lumenpanel_grammar() {
  return {
      .name = kLumenpanelName,
      .about = build::kLumenpanelAbout,
      .version = build::kVersion,
      .options =
          {
              {.id = kListenId,
               .short_name = 'l',
               .long_name = "listen",
               .value_name = "ADDR:PORT",
               .help = "Address to listen on (port 0: any free port)",
               .default_value = "127.0.0.1:1100"},
              {.id = kPanelsId,
               .long_name = "panels",
               .value_name = "N",
               .help = "Simulate N panels on N consecutive ports from the --listen port (port 0: "
                       "on N free ports)",
               .default_value = "1",
               .range = cli::IntegerRange{1, kMaxSimulatedPanels}},
              {.id = kReplyCommandId,
               .long_name = "reply-command",
               .value_name = "N",
               .help = text::joined<grammar_detail::kReplyCommandHelp>,
               .range = cli::IntegerRange{0, 255}},
              {.id = kSilentId,
               .long_name = "silent",
               .help = "Never answer",
               .kind = cli::OptionKind::kFlag},
              {.id = kCloseAfterId,
               .long_name = "close-after",
               .value_name = "N",
               .help = "Close each connection after N requests",
               .range = cli::IntegerRange{0, 1'000'000'000}},
              {.id = kDelayId,
               .long_name = "delay",
               .value_name = "MS",
               .help = "Answer each request MS milliseconds after it arrived",
               .range = cli::IntegerRange{0, kMaxDelayMs}},
              {.id = kGarbleId,
               .long_name = "garble",
               .help = "Answer with replies whose checksum is wrong, which lumenctl accepts: it "
                       "judges a reply by its command",
               .kind = cli::OptionKind::kFlag},
              {.id = kTruncateId,
               .long_name = "truncate",
               .help = "Answer with replies cut short after their lead bytes, too short to hold "
                       "a reply command, which lumenctl reports as an invalid response",
               .kind = cli::OptionKind::kFlag},
              {.id = kIdleTimeoutId,
               .long_name = "idle-timeout",
               .value_name = "SECONDS",
               .help = "Close a connection that is owed no reply once it has been idle SECONDS "
                       "seconds",
               .default_value = text::decimal<kDefaultIdleSeconds>,
               .range = cli::IntegerRange{1, kMaxIdleSeconds}},
              {.id = kWebId,
               .long_name = "web",
               .value_name = "ADDR:PORT",
               .help = "Show the panels live in a browser at http://ADDR:PORT/ (a bare PORT: on "
                       "127.0.0.1; port 0: any free port)"},
              {.id = kLinesId,
               .long_name = "lines",
               .value_name = "N",
               .help = "Draw the first N variables of each panel as the lines of its face; the "
                       "view lists the others beneath",
               .default_value = "3",
               .range = cli::IntegerRange{1, 255}},
              // 32 characters hold each line of the demo, a departure with its platform and
              // time, with room to spare: the simulator's choice, not a known panel's width.
              {.id = kColumnsId,
               .long_name = "columns",
               .value_name = "N",
               .help = "Make each face N characters wide; the view cuts a longer line at the "
                       "face's edge, marks it, and lists it in full beneath",
               .default_value = "32",
               .range = cli::IntegerRange{8, 255}},
              cli::help_option(),
              cli::version_option(),
          },
      // Its option texts are long: wrapped, they fit a terminal of 100 columns.
      .help_width = 100,
  };
}

}  // namespace lumenpanel
