// The simulated panel: its state, how it answers each request, and how it describes both.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "protocol/frame.h"

/// What the panel shows: 255 text variables, a brightness and a display switch.
struct PanelState {
  /// Index 0 is unused; variables 1 to 255 hold their last text once written.
  std::array<std::optional<std::string>, 256> variables;
  std::optional<std::uint8_t> brightness;
  bool display_on = true;
};

/// How the panel answers, for testing what scripts do with a panel that misbehaves.
struct PanelBehaviour {
  /// Answer valid requests with this reply command instead of the acknowledgement.
  std::uint8_t reply_command = ACK;
  /// Never answer at all.
  bool silent = false;
};

/// What one request led to: the line to print, and the reply to send (if any).
struct RequestOutcome {
  std::string line;
  std::optional<Bytes> reply;
};

/// The reply command for requests the panel cannot parse or does not know.
inline constexpr std::uint8_t kRefusal = 0x15;

/// Applies one received request frame to the state and says how to answer it.
RequestOutcome handle_request(PanelState& state, std::span<const std::uint8_t> frame,
                              const PanelBehaviour& behaviour);

/// The state as a table, for when the panel stops.
std::string describe_state(const PanelState& state);
