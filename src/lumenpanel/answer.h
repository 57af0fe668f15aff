// How a simulated panel answers one request: taken apart once, decided, committed only when the
// panel acknowledges, explained, and answered as its fault modes ask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "lumenpanel/explain.h"
#include "lumenpanel/panel.h"
#include "protocol/frame.h"

namespace lumenpanel {

/// What one request led to: its explanation, and the reply to send (if any).
struct RequestOutcome {
  Explanation explanation;
  std::optional<protocol::Bytes> reply;
};

/// The reply command for a request: the behaviour's for one the panel carries out, the refusal
/// for any other.
std::uint8_t reply_command_for(const std::optional<Effect>& effect,
                               const PanelBehaviour& behaviour);

/// The reply frame the behaviour sends with `reply_command`: none when silent, its lead bytes
/// alone when truncating, a wrong checksum when garbling.
std::optional<protocol::Bytes> reply_frame(std::uint8_t reply_command,
                                           const PanelBehaviour& behaviour);

/// Answers one received request: the state changes only when the panel carries the request out
/// and acknowledges it, counts each request it carries out, whatever the answer, and keeps what
/// it made of the request as its last verdict.
RequestOutcome handle_request(PanelState& state, std::span<const std::uint8_t> frame,
                              const PanelBehaviour& behaviour);

/// Something that happened at a panel, for the output and the view.
struct PanelEvent {
  /// The panel's index in the fleet.
  std::size_t panel = 0;
  /// The local time of day, "14:03:07.250".
  std::string time;
  /// The request handled; nothing for a note.
  std::optional<Explanation> explanation;
  /// What happened besides a request, such as a connection closed on purpose.
  std::string note;
};

}  // namespace lumenpanel
