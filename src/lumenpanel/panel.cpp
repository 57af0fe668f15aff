/*
 * Turns a well-formed request into an Effect and, as a separate step, applies that effect to a
 * PanelState. decide picks a helper by the request's command, and the helper checks the data and
 * returns either a change or a Refusal without seeing the state. commit then writes the change; it
 * leaves the state's requests and last_request alone, so counting and verdicts are up to its
 * caller.
 */
#include "lumenpanel/panel.h"

#include <algorithm>
#include <span>

#include "protocol/commands.h"
#include "protocol/cp1250.h"

namespace lumenpanel {

namespace {

bool data_is(const protocol::Bytes& data, std::span<const std::uint8_t> expected) {
  // With both ends given, std::equal also compares lengths, so data that merely begins with the
  // expected bytes does not match.
  return std::equal(data.begin(), data.end(), expected.begin(), expected.end());
}

Effect decide_write(const protocol::Request& request) {
  // The emptiness test has to stand before back(), which needs at least one byte.
  if ((request.parameter >> 8) != (protocol::kVariableParameterBase >> 8) || request.data.empty() ||
      request.data.back() != protocol::kTextTerminator) {
    return Refusal::kDataNotAccepted;
  }
  // The low byte picks the variable, so the index cannot exceed 255 and fits the state's 256
  // entries.
  const auto variable = static_cast<std::uint8_t>(request.parameter & 0xFF);
  if (variable == 0) {
    return Refusal::kNoSuchVariable;
  }
  // The terminator is not part of the text: four bytes of data pass three to the decoder, and a
  // lone terminator passes none.
  return WriteVariable{
      variable, protocol::decode_cp1250(std::span(request.data).first(request.data.size() - 1))};
}

Effect decide_brightness(const protocol::Request& request) {
  // The size is tested first so that both bytes exist when they are read; a level of 100 passes
  // and 101 is refused.
  if (request.data.size() != 2 || request.data[1] != protocol::kBrightnessTrailer ||
      request.data[0] > 100) {
    return Refusal::kDataNotAccepted;
  }
  return SetBrightness{request.data[0]};
}

Effect decide_display(const protocol::Request& request) {
  if (data_is(request.data, protocol::kDisplayOffData)) {
    return SetDisplay{false};
  }
  if (data_is(request.data, protocol::kDisplayOnData)) {
    return SetDisplay{true};
  }
  return Refusal::kDataNotAccepted;
}

}  // namespace

Effect decide(const protocol::Request& request) {
  switch (request.command) {
    case protocol::kWriteVariableCommand:
      return decide_write(request);
    case protocol::kBrightnessCommand:
      return decide_brightness(request);
    case protocol::kDisplayCommand:
      return decide_display(request);
    default:
      return Refusal::kUnknownCommand;
  }
}

bool carries_out(const Effect& effect) {
  return !std::holds_alternative<Refusal>(effect);
}

void commit(PanelState& state, const Effect& effect) {
  // A Refusal matches none of these branches, so it leaves the state as it was.
  if (const auto* write = std::get_if<WriteVariable>(&effect)) {
    state.variables[write->variable] = write->text;
  } else if (const auto* brightness = std::get_if<SetBrightness>(&effect)) {
    state.brightness = brightness->percent;
  } else if (const auto* display = std::get_if<SetDisplay>(&effect)) {
    state.display_on = display->on;
  }
}

bool untouched(const PanelState& state) {
  return state.requests == 0 && state.display_on && !state.brightness &&
         std::none_of(state.variables.begin(), state.variables.end(),
                      [](const auto& variable) { return variable.has_value(); });
}

}  // namespace lumenpanel
