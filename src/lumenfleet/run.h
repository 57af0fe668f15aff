// Running commands on many panels from one event loop: each panel resolved, connected and
// written exactly as lumenctl does it, with lumenctl's time-outs, bounds and verdicts, at most a
// given number of panels at once, and never two connections to one panel at a time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lumenfleet/fleet_command.h"
#include "lumenfleet/output.h"

namespace lumenfleet {

/// One panel of a run: its host text as given, and the commands it is given, in order.
struct FleetPanel {
  std::string host;
  /// Indexes into the plan's commands.
  std::vector<std::size_t> commands;
  /// The plan's lines for the panel; none for a list.
  std::vector<std::size_t> lines;
};

/// What a run does: its commands, and its panels in the order they are started.
struct FleetPlan {
  std::vector<FleetCommand> commands;
  std::vector<FleetPanel> panels;
};

/// How a run reports.
struct FleetReporting {
  /// Each panel's result as a line of JSON on standard output.
  bool json = false;
};

/// Runs the plan with at most `jobs` panels in progress, reporting through `output`: each failed
/// panel as an event when it is done, and with `reporting.json` each panel's result. An interrupt
/// (Ctrl-C, SIGTERM) stops starting panels and lets those in progress end after their current
/// frame. Returns once every panel is done, with their results in the plan's order.
std::vector<PanelResult> run_fleet(const FleetPlan& plan, std::size_t jobs, Output& output,
                                   const FleetReporting& reporting);

}  // namespace lumenfleet
