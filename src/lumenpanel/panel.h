// The simulated panel: its state, how it answers each request, and how it describes both.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "lumenpanel/explain.h"
#include "protocol/frame.h"

/// What the panel shows: 255 text variables, a brightness and a display switch.
struct PanelState {
  /// Index 0 is unused; variables 1 to 255 hold their last text once written.
  std::array<std::optional<std::string>, 256> variables;
  std::optional<std::uint8_t> brightness;
  bool display_on = true;
  /// Well-formed requests of known commands received, whatever the answer.
  std::uint64_t requests = 0;
};

/// How the panel answers, for testing what scripts do with a panel that misbehaves.
struct PanelBehaviour {
  /// Answer valid requests with this reply command instead of the acknowledgement.
  std::uint8_t reply_command = ACK;
  /// Never answer at all.
  bool silent = false;
  /// Answer with a reply whose checksum is wrong.
  bool garble = false;
  /// Take each request this long after it arrived, and answer then.
  std::chrono::milliseconds delay{0};
  /// Close each connection after this many requests.
  std::optional<std::int64_t> close_after;
};

/// What one request led to: its explanation, and the reply to send (if any).
struct RequestOutcome {
  Explanation explanation;
  std::optional<Bytes> reply;
};

/// Applies one received request frame to the state and says how to answer it.
RequestOutcome handle_request(PanelState& state, std::span<const std::uint8_t> frame,
                              const PanelBehaviour& behaviour);

/// One simulated panel: the address it listens on, what it shows and how it misbehaves.
struct Panel {
  std::string address;
  PanelState state;
  PanelBehaviour behaviour;
};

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

/// True while no request has reached the panel and nothing has been written to it.
bool untouched(const PanelState& state);

/// The state of the panel at `address` as a table, for when the simulator stops.
std::string describe_state(const std::string& address, const PanelState& state);
