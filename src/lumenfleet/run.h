// Running lumenctl's commands on many panels from one event loop: each line of a plan or list a
// run of lumenctl, resolved, connected and written exactly as lumenctl does it, with lumenctl's
// time-outs, bounds and verdicts, in the order of lumenfleet/schedule.h. A thin driver: the
// conversation with a panel and the schedule are values; this file does their I/O.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "lumenfleet/fleet_command.h"
#include "lumenfleet/output.h"
#include "lumenfleet/report.h"

namespace lumenfleet {

/// One run of a plan: a line of the plan, or of a list.
struct FleetRun {
  /// Its host text, by index into the plan's hosts.
  std::size_t host = 0;
  /// Its line in the plan or list.
  std::size_t line = 0;
};

/// What a run does: the list or plan, checked, whose lines are the runs in plan order, as `runs`
/// gives them; and the host texts, each once in the order they first appear.
struct FleetPlan {
  CheckedInput checked;
  std::vector<std::string> hosts;
  std::vector<FleetRun> runs;
};

/// The command of run `run`, which a run asks for when it starts and holds, its frames with it,
/// until it ends: a plan line's is built then.
std::shared_ptr<const FleetCommand> command_of(const FleetPlan& plan, std::size_t run);

/// How a run reports.
struct FleetReporting {
  /// Each panel's result as a line of JSON on standard output.
  bool json = false;
  /// Each failed run's event names its line: the plan's.
  bool lines_in_events = false;
  /// Standard error shows the run's progress.
  bool progress = false;
};

/// The event loop of a run, its connections, and the interrupt signals (Ctrl-C, SIGTERM) that
/// it watches: made before the run and kept until its output is written, so that a signal at
/// any moment reaches the run, or once the runs are done changes nothing, and never ends the
/// process by itself.
struct FleetLoop;

/// Makes the loop and starts catching the signals, until the last owner lets go of it. Where
/// the loop's own files cannot be made, the run ends with an error and status 1.
std::shared_ptr<FleetLoop> watch_interrupts();

/// How much of a run is in progress at once: connections, and lookups of host names.
struct FleetLimits {
  std::size_t jobs = 0;
  std::size_t lookups = 0;
};

/// The limits of a run of `plan` with at most `jobs` connections at once, within the open-file
/// limit, which it first raises as far as it may: fewer where the limit leaves room for fewer, as
/// a warning says; where it leaves room for none, the run ends with an error and status 1 before
/// any panel is contacted. Called before watch_interrupts, whose loop holds files of its own.
FleetLimits fit_to_open_files(const FleetPlan& plan, std::size_t jobs);

/// Runs the plan on `loop` within `limits`, reporting through `output`, which it starts: each
/// failed run as an event when it ends, each panel's result as JSON with `reporting.json` when it
/// is done, and each panel in the progress counts. An interrupt ends at once every run not under
/// way, and those under way after the verdict on their current frame. A panel is never failed
/// for want of a descriptor: a connection that finds none free waits, within its connect
/// time-out, for one to close. Returns once every panel is done, with their results in the order
/// of their first runs.
std::vector<PanelResult> run_fleet(FleetLoop& loop, const FleetPlan& plan,
                                   const FleetLimits& limits, Output& output,
                                   const FleetReporting& reporting);

}  // namespace lumenfleet
