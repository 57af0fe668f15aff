// The simulated panel: what it shows, how it is told to misbehave, and what a well-formed request
// does to it, decided first and committed only once the panel acknowledges.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "protocol/frame.h"
#include "protocol/request.h"

namespace lumenpanel {

/// What the panel made of a request: carried it out, refused it, or could not read it.
enum class RequestVerdict {
  /// Carried out and acknowledged: the request changed the panel.
  kApplied,
  /// Well formed, but answered with something other than the acknowledgement, and not carried
  /// out: a command or data the panel has no meaning for, or a reply command set by its options.
  kRefused,
  /// Not a well-formed request: a broken frame, a wrong checksum, junk.
  kInvalid,
};

/// What the panel shows: 255 text variables, a brightness and a display switch.
struct PanelState {
  /// Index 0 is unused; variables 1 to 255 hold their last text once written.
  std::array<std::optional<std::string>, 256> variables;
  std::optional<std::uint8_t> brightness;
  bool display_on = true;
  /// Well-formed requests of known commands received, whatever the answer.
  std::uint64_t requests = 0;
  /// What the panel made of the last request it received; nothing before the first.
  std::optional<RequestVerdict> last_request;
};

/// How the panel answers, for testing what scripts do with a panel that misbehaves.
struct PanelBehaviour {
  /// Answer valid requests with this reply command instead of the acknowledgement.
  std::uint8_t reply_command = protocol::ACK;
  /// Never answer at all.
  bool silent = false;
  /// Answer with a reply whose checksum is wrong.
  bool garble = false;
  /// Answer with a reply cut short after its lead bytes, which holds no reply command.
  bool truncate = false;
  /// Take each request this long after it arrived, and answer then.
  std::chrono::milliseconds delay{0};
  /// Close each connection after this many requests.
  std::optional<std::int64_t> close_after;
};

/// One simulated panel: the address it listens on, what it shows and how it misbehaves.
struct Panel {
  std::string address;
  PanelState state;
  PanelBehaviour behaviour;
};

/// Writes a text, decoded from code page 1250, to one of the variables 1 to 255.
struct WriteVariable {
  std::uint8_t variable = 1;
  std::string text;
};

/// Sets the brightness, 0 to 100 percent.
struct SetBrightness {
  std::uint8_t percent = 0;
};

/// Switches the display on or off.
struct SetDisplay {
  bool on = true;
};

/// Why the panel carries out a well-formed request no further than answering it.
enum class Refusal {
  kUnknownCommand,
  /// A known command with data the panel has no meaning for.
  kDataNotAccepted,
  /// A write to variable 0, which the panel does not have.
  kNoSuchVariable,
};

/// What a well-formed request does: the one change it makes, or why it makes none.
using Effect = std::variant<Refusal, WriteVariable, SetBrightness, SetDisplay>;

/// What a well-formed request would do to the panel; nothing in it depends on the state.
Effect decide(const protocol::Request& request);

/// True when the effect is a change, which the panel carries out once it acknowledges.
bool carries_out(const Effect& effect);

/// Makes the change of an effect that the panel carries out; a refusal changes nothing.
void commit(PanelState& state, const Effect& effect);

/// True while no request has reached the panel and nothing has been written to it.
bool untouched(const PanelState& state);

}  // namespace lumenpanel
