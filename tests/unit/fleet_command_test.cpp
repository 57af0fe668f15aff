/*
 * Checks how lumenctl arguments become the frames meant for the panels of a fleet. fleet_command
 * returns either a FleetCommand with labelled frames or a CommandRefusal with status, message and
 * usage; both carry warnings. Input lines come from a plan, where each has its own command, or
 * from a plain list that shares one, and line_command finds the command of a line by its index.
 */
#include "lumenfleet/fleet_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/hex.h"

namespace lumenfleet {

namespace {

// A command as lumenfleet runs it: its frames' labels and hex, or its status, its message's
// first line and for a usage error the usage lines of lumenctl's command concerned.
std::vector<std::string> described(const std::vector<std::string>& arguments) {
  // Either alternative is flattened to lines of text, so one table can hold frames and refusals
  // alike.
  auto command = fleet_command(arguments);
  if (const auto* refusal = std::get_if<CommandRefusal>(&command)) {
    // Without a newline find returns npos, and substr then takes the whole message.
    std::vector<std::string> out{std::to_string(refusal->status) + " " +
                                 refusal->message.substr(0, refusal->message.find('\n'))};
    if (!refusal->usage.empty()) {
      out.push_back(refusal->usage);
    }
    return out;
  }
  std::vector<std::string> out;
  for (const net::LabelledFrame& frame : std::get<FleetCommand>(command).frames) {
    out.push_back(frame.label + ": " + net::hex(frame.frame));
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST(FleetCommand, LumenctlsFramesAndLumenctlsRefusals) {
  struct Case {
    std::vector<std::string> arguments;
    Lines described;
  };
  // Hello is five letters and the end byte 00, so the length is 06, and 80 + 68 + 01 + 03 + 06 +
  // 48 + 65 + 6C + 6C + 6F + 00 = 0x02E6. After "--", "-x" is text and no option. "-h" is short
  // for --host here, not for help. 255 letters are refused because the end byte also needs room
  // among the 255 data bytes.
  const Case cases[] = {
      {{"display-on"}, {"display on: C0 01 80 A0 00 00 04 FF 00 FE 01 03 22 C1"}},
      {{"set-brightness", "50"}, {"brightness: C0 01 80 1B E0 00 00 02 32 01 01 75 C1"}},
      {{"write-line", "3", "Hello"},
       {"variable 3: C0 01 80 68 01 03 06 48 65 6C 6C 6F 00 02 E6 C1"}},
      {{"clear-lines"},
       {"variable 1: C0 01 80 68 01 01 01 00 00 EB C1",
        "variable 2: C0 01 80 68 01 02 01 00 00 EC C1",
        "variable 3: C0 01 80 68 01 03 01 00 00 ED C1"}},
      {{"write-line", "--", "1", "-x"}, {"variable 1: C0 01 80 68 01 01 03 2D 78 00 01 92 C1"}},
      // lumenctl's usage errors, in its words, and its status for them, with the usage lines of
      // the command concerned, also where lumenctl's own text leaves them out.
      {{"write-line", "0", "x"},
       {"2 invalid value '0' for '<INDEX>': 0 is not in 1..=255",
        "Usage: lumenctl write-line [OPTIONS] <INDEX> <TEXT>"}},
      {{"set-brightness", "400"},
       {"2 invalid value '400' for '<PERCENT>': 400 is not in 0..=100",
        "Usage: lumenctl set-brightness [OPTIONS] <PERCENT>"}},
      {{"write-lines"},
       {"2 the following required arguments were not provided:",
        "Usage: lumenctl write-lines [OPTIONS] <TEXT>..."}},
      {{"reboot"}, {"2 unrecognized subcommand 'reboot'", "Usage: lumenctl [OPTIONS] <COMMAND>"}},
      {{"display-on", "--host", "a"},
       {"2 --host names a panel, which the list or plan gives: leave it out",
        "Usage: lumenctl display-on [OPTIONS]"}},
      {{"-h", "a", "display-on"},
       {"2 --host names a panel, which the list or plan gives: leave it out",
        "Usage: lumenctl display-on [OPTIONS]"}},
      {{"help"},
       {"2 help and --version end lumenctl's run by themselves: they are no command for a panel",
        "Usage: lumenctl [OPTIONS] <COMMAND>"}},
      {{"display-on", "--help"},
       {"2 help and --version end lumenctl's run by themselves: they are no command for a panel",
        "Usage: lumenctl display-on [OPTIONS]"}},
      {{"-V"},
       {"2 help and --version end lumenctl's run by themselves: they are no command for a panel",
        "Usage: lumenctl [OPTIONS] <COMMAND>"}},
      {{},
       {"2 no command: give lumenctl's arguments after --host",
        "Usage: lumenctl [OPTIONS] <COMMAND>"}},
      // What lumenctl refuses whatever the panel: status 1.
      {{"write-line", "255", std::string(255, 'x')},
       {"1 variable 255: text length 255 exceeds 254 bytes, too long for one frame"}},
  };
  for (const Case& c : cases) {
    // The label is guarded because one case has no arguments.
    EXPECT_EQ(described(c.arguments), c.described) << (c.arguments.empty() ? "" : c.arguments[0]);
  }
  std::vector<std::string> run{"write-lines"};
  // The command name and 256 copies of "t": one text more than variables 1 to 255 can take.
  run.resize(257, "t");
  EXPECT_EQ(described(run), Lines{"1 256 texts starting at variable 1 run past variable 255"});
}

TEST(FleetCommand, WarningsComeWithTheFramesOrTheRefusal) {
  // A text of 33 letters and a character CP1250 lacks bring two warnings between them.
  auto sent = fleet_command({"write-lines", std::string(33, 'x'), "\u00bf"});
  ASSERT_TRUE(std::holds_alternative<FleetCommand>(sent));
  EXPECT_EQ(std::get<FleetCommand>(sent).warnings.size(), 2u);
  // A refused command still hands over its warning.
  auto refused = fleet_command({"write-line", "9", std::string(300, 'y')});
  ASSERT_TRUE(std::holds_alternative<CommandRefusal>(refused));
  EXPECT_EQ(std::get<CommandRefusal>(refused).warnings.size(), 1u);
}

// A line's run is given the list's one command, or its plan line's own, built when it starts.
TEST(FleetCommand, EachLineIsGivenItsCommand) {
  auto plan = plan_lines(
      "{\"host\": \"a\", \"command\": [\"write-line\", \"7\", \"x\"]}\n\n"
      "{\"host\": \"b\", \"command\": [\"display-off\"]}\n");
  ASSERT_TRUE(std::holds_alternative<InputLines>(plan));
  // There is no shared command here, so line_command has to build each from its plan line.
  const CheckedInput planned{std::get<InputLines>(std::move(plan)), {}};
  EXPECT_EQ(
      net::hex(line_command(planned, 0)->frames.at(0).frame),
      net::hex(std::get<FleetCommand>(fleet_command({"write-line", "7", "x"})).frames.at(0).frame));
  EXPECT_EQ(line_command(planned, 1)->frames.at(0).label, "display off");

  auto list = list_panels("a\nb\n");
  ASSERT_TRUE(std::holds_alternative<InputLines>(list));
  const CheckedInput listed{
      std::get<InputLines>(std::move(list)),
      std::make_shared<const FleetCommand>(std::get<FleetCommand>(fleet_command({"display-on"})))};
  // Compares pointers: the line gets the list's own FleetCommand object, not an equal one built
  // again.
  EXPECT_EQ(line_command(listed, 1), listed.list_command);
}

}  // namespace

}  // namespace lumenfleet
