#include "lumenpanel/panel.h"

#include <fmt/format.h>

#include <iterator>
#include <variant>

#include "link/hex.h"
#include "protocol/commands.h"
#include "protocol/cp1250.h"
#include "protocol/request.h"

namespace {

// A text in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool data_is(const Bytes& data, std::span<const std::uint8_t> expected) {
  return std::equal(data.begin(), data.end(), expected.begin(), expected.end());
}

// What a valid request does to the state, in words; nothing for a request the panel lacks.
std::optional<std::string> apply(PanelState& state, const Request& request) {
  if (request.command == kWriteVariableCommand &&
      (request.parameter >> 8) == (kVariableParameterBase >> 8) && !request.data.empty() &&
      request.data.back() == kTextTerminator) {
    const auto variable = static_cast<std::uint8_t>(request.parameter & 0xFF);
    std::string text = decode_cp1250(std::span(request.data).first(request.data.size() - 1));
    std::string line = fmt::format("variable {} = {}", variable, quoted(text));
    state.variables[variable] = std::move(text);
    return line;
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

}  // namespace

RequestOutcome handle_request(PanelState& state, std::span<const std::uint8_t> frame,
                              const PanelBehaviour& behaviour) {
  RequestOutcome outcome;
  std::uint8_t reply_command = kRefusal;
  auto parsed = parse_request(frame);
  if (const auto* reason = std::get_if<std::string>(&parsed)) {
    outcome.line = fmt::format("invalid frame ({}): {}", *reason, hex(frame));
  } else {
    const Request& request = std::get<Request>(parsed);
    // A panel that refuses leaves its state alone.
    PanelState scratch = state;
    PanelState& target = behaviour.reply_command == ACK ? state : scratch;
    if (auto words = apply(target, request)) {
      outcome.line = std::move(*words);
      reply_command = behaviour.reply_command;
    } else {
      outcome.line = fmt::format("unknown request: command 0x{:02X}, parameter 0x{:04X}, data {}",
                                 request.command, request.parameter,
                                 request.data.empty() ? "none" : hex(request.data));
    }
  }
  if (behaviour.silent) {
    outcome.line += " (no answer)";
    return outcome;
  }
  if (reply_command != ACK) {
    outcome.line += fmt::format(" (answered 0x{:02X})", reply_command);
  }
  outcome.reply = build_reply(reply_command);
  return outcome;
}

std::string describe_state(const PanelState& state) {
  std::string out =
      fmt::format("panel state: display {}, brightness {}\n", state.display_on ? "on" : "off",
                  state.brightness ? fmt::format("{}%", *state.brightness) : "not set");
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
