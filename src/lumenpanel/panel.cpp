#include "lumenpanel/panel.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <variant>

#include "protocol/commands.h"
#include "protocol/cp1250.h"
#include "protocol/request.h"

namespace {

bool data_is(const Bytes& data, std::span<const std::uint8_t> expected) {
  return std::equal(data.begin(), data.end(), expected.begin(), expected.end());
}

bool known_command(std::uint8_t command) {
  return command == kWriteVariableCommand || command == kBrightnessCommand ||
         command == kDisplayCommand;
}

// What a valid request does to the state, in words; nothing for a request the panel lacks. The
// text of a write-variable request goes to `text`.
std::optional<std::string> apply(PanelState& state, const Request& request,
                                 std::optional<std::string>& text) {
  if (request.command == kWriteVariableCommand &&
      (request.parameter >> 8) == (kVariableParameterBase >> 8) && !request.data.empty() &&
      request.data.back() == kTextTerminator) {
    const auto variable = static_cast<std::uint8_t>(request.parameter & 0xFF);
    text = decode_cp1250(std::span(request.data).first(request.data.size() - 1));
    state.variables[variable] = *text;
    return fmt::format("variable {} = {}", variable, quoted(*text));
  }
  if (request.command == kBrightnessCommand && request.data.size() == 2 &&
      request.data[1] == kBrightnessTrailer && request.data[0] <= 100) {
    state.brightness = request.data[0];
    return fmt::format("brightness {}%", request.data[0]);
  }
  if (request.command == kDisplayCommand && data_is(request.data, kDisplayOffData)) {
    state.display_on = false;
    return "display off";
  }
  if (request.command == kDisplayCommand && data_is(request.data, kDisplayOnData)) {
    state.display_on = true;
    return "display on";
  }
  return std::nullopt;
}

std::string reply_words(std::uint8_t command, bool chosen, const PanelBehaviour& behaviour) {
  if (behaviour.silent) {
    return "none (--silent)";
  }
  std::string words = command == ACK        ? fmt::format("ACK 0x{:02X}", command)
                      : command == kRefusal ? fmt::format("refusal 0x{:02X}", command)
                                            : fmt::format("command 0x{:02X}", command);
  if (chosen && command != ACK) {
    words += " (--reply-command)";
  }
  if (behaviour.garble) {
    words += " with a wrong checksum (--garble)";
  }
  if (behaviour.delay.count() > 0) {
    fmt::format_to(std::back_inserter(words), " after {} ms (--delay)", behaviour.delay.count());
  }
  return words;
}

}  // namespace

RequestOutcome handle_request(PanelState& state, std::span<const std::uint8_t> frame,
                              const PanelBehaviour& behaviour) {
  const DecodedRequest decoded = decode_request(frame);
  RequestOutcome outcome;
  Explanation& explanation = outcome.explanation;
  explanation.bytes = decoded.bytes;
  explanation.checksum = decoded.checksum;
  if (decoded.fields) {
    explanation.command = decoded.fields->command;
    explanation.parameter = decoded.fields->parameter;
  }
  std::uint8_t reply_command = kRefusal;
  if (!decoded.fault.empty()) {
    explanation.meaning =
        fmt::format("invalid {} ({})", decoded.fields ? "request" : "frame", decoded.fault);
  } else {
    const Request& request = *decoded.fields;
    // A panel that refuses leaves its state alone.
    PanelState scratch = state;
    PanelState& target = behaviour.reply_command == ACK ? state : scratch;
    if (auto words = apply(target, request, explanation.text)) {
      explanation.meaning = std::move(*words);
      explanation.valid = true;
      ++state.requests;
      reply_command = behaviour.reply_command;
    } else {
      explanation.meaning =
          known_command(request.command) ? "data the panel does not accept" : "unknown command";
    }
  }
  explanation.reply = reply_words(reply_command, explanation.valid, behaviour);
  if (!behaviour.silent) {
    outcome.reply = build_reply(reply_command,
                                behaviour.garble ? ReplyChecksum::kWrong : ReplyChecksum::kRight);
  }
  return outcome;
}

bool untouched(const PanelState& state) {
  return state.requests == 0 && state.display_on && !state.brightness &&
         std::none_of(state.variables.begin(), state.variables.end(),
                      [](const auto& variable) { return variable.has_value(); });
}

std::string describe_state(const std::string& address, const PanelState& state) {
  std::string out =
      fmt::format("panel {}: display {}, brightness {}, {} request{}\n", address,
                  state.display_on ? "on" : "off",
                  state.brightness ? fmt::format("{}%", *state.brightness) : "not set",
                  state.requests, state.requests == 1 ? "" : "s");
  bool any = false;
  for (std::size_t variable = 1; variable < state.variables.size(); ++variable) {
    if (state.variables[variable]) {
      fmt::format_to(std::back_inserter(out), "  variable {:>3} = {}\n", variable,
                     quoted(*state.variables[variable]));
      any = true;
    }
  }
  if (!any) {
    out += "  no variable written\n";
  }
  return out;
}
