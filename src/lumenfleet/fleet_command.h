// A lumenctl command as lumenfleet runs it on a panel: read by lumenctl's own grammar, checked by
// lumenctl's own rules, and turned into exactly the frames that lumenctl would send. Whatever
// lumenctl refuses whatever the panel is refused here, before any panel is contacted; a command
// that has been checked is built again when its run starts, so that a run holds the frames of
// the commands under way alone.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "link/exchange_rules.h"
#include "lumenfleet/panel_list.h"
#include "text_commands.h"

namespace lumenfleet {

/// A command ready for every panel it is given to: its frames in order, and the warnings about
/// its texts, which lumenctl would print before it connects.
struct FleetCommand {
  std::vector<net::LabelledFrame> frames;
  std::vector<lumenctl::TextWarning> warnings;
};

/// A command that runs on no panel, and the status lumenctl would end with for it.
struct CommandRefusal {
  /// 2 for a usage error, 1 for a command lumenctl refuses whatever the panel.
  int status = 0;
  /// For a usage error, its message after "error: " (lumenctl's words for what lumenctl's parse
  /// refuses); otherwise the ERROR message.
  std::string message;
  /// For a usage error, the usage lines of lumenctl's command concerned.
  std::string usage;
  /// The warnings about the texts looked at before a refusal.
  std::vector<lumenctl::TextWarning> warnings;
};

/// The command of `arguments`, lumenctl's arguments after --host. A command that names its own
/// panel (--host) or that ends lumenctl's run by itself (help, --help, --version) is a usage
/// error here.
std::variant<FleetCommand, CommandRefusal> fleet_command(const std::vector<std::string>& arguments);

/// A list or plan whose every command has been checked with fleet_command.
struct CheckedInput {
  InputLines input;
  /// A list's one command, which each of its lines is given; null for a plan, whose lines
  /// carry their own.
  std::shared_ptr<const FleetCommand> list_command;
};

/// The command of the input's line `index`, for its run to send: the list's, or the plan
/// line's own, built now.
std::shared_ptr<const FleetCommand> line_command(const CheckedInput& checked, std::size_t index);

}  // namespace lumenfleet
