// A lumenctl command as lumenfleet runs it on a panel: read by lumenctl's own grammar, checked by
// lumenctl's own rules, and turned into exactly the frames that lumenctl would send. Whatever
// lumenctl refuses whatever the panel is refused here, before any panel is contacted.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "link/exchange_rules.h"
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
  /// For a usage error, lumenctl's text after its "error: " (its message, usage line and
  /// hint); otherwise the ERROR message.
  std::string message;
  /// The warnings about the texts looked at before a refusal.
  std::vector<lumenctl::TextWarning> warnings;
};

/// The command of `arguments`, lumenctl's arguments after --host. A command that names its own
/// panel (--host) or that ends lumenctl's run by itself (help, --help, --version) is a usage
/// error here.
std::variant<FleetCommand, CommandRefusal> fleet_command(const std::vector<std::string>& arguments);

}  // namespace lumenfleet
