#include "lumenpanel/web_json.h"

#include <fmt/format.h>

#include <iterator>

namespace {

std::string optional_json(const std::optional<std::string>& text) {
  return text ? json_string(*text) : "null";
}

std::string bytes_json(const std::vector<FrameByte>& bytes) {
  std::string out = "[";
  for (const FrameByte& byte : bytes) {
    fmt::format_to(std::back_inserter(out), "{}[\"{}\", \"{}\"]", out.size() > 1 ? ", " : "",
                   raw_hex(byte), role_name(byte.role));
  }
  return out + "]";
}

std::string explanation_json(const Explanation& explanation) {
  const auto& checksum = explanation.checksum;
  return fmt::format(
      "\"line\": {}, \"command\": {}, \"code\": {}, \"parameter\": {}, \"meaning\": {}, "
      "\"text\": {}, \"bytes\": {}, \"checksum\": {}, \"reply\": {}, \"valid\": {}",
      json_string(explanation_line(explanation)),
      explanation.command ? json_string(command_name(*explanation.command)) : "null",
      explanation.command ? fmt::format("{}", *explanation.command) : "null",
      explanation.parameter ? fmt::format("{}", *explanation.parameter) : "null",
      json_string(explanation.meaning), optional_json(explanation.text),
      bytes_json(explanation.bytes),
      checksum ? fmt::format("{{\"stated\": {}, \"computed\": {}}}", checksum->stated,
                             checksum->computed)
               : "null",
      json_string(explanation.reply), explanation.valid);
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      fmt::format_to(std::back_inserter(out), "\\u{:04x}", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string panel_json(const Panel& panel) {
  const PanelState& state = panel.state;
  std::string variables = "{";
  for (std::size_t variable = 1; variable < state.variables.size(); ++variable) {
    if (state.variables[variable]) {
      fmt::format_to(std::back_inserter(variables), "{}\"{}\": {}",
                     variables.size() > 1 ? ", " : "", variable,
                     json_string(*state.variables[variable]));
    }
  }
  variables += "}";
  return fmt::format(
      "{{\"address\": {}, \"variables\": {}, \"brightness\": {}, \"display\": \"{}\", "
      "\"requests\": {}}}",
      json_string(panel.address), variables,
      state.brightness ? fmt::format("{}", *state.brightness) : "null",
      state.display_on ? "on" : "off", state.requests);
}

std::string panels_json(const std::vector<Panel>& panels) {
  std::string out = "[";
  for (std::size_t i = 0; i < panels.size(); ++i) {
    out += i > 0 ? ", " : "";
    out += panel_json(panels[i]);
  }
  return out + "]";
}

std::string state_json(const std::vector<Panel>& panels) {
  return fmt::format("{{\"panels\": {}}}", panels_json(panels));
}

std::string event_json(const std::vector<Panel>& panels, const PanelEvent& event) {
  std::string out = fmt::format("{{\"panel\": {}, \"address\": {}, \"time\": {}, ", event.panel,
                                json_string(panels[event.panel].address), json_string(event.time));
  if (event.explanation) {
    out += explanation_json(*event.explanation);
  } else {
    out += fmt::format("\"note\": {}", json_string(event.note));
  }
  return out + "}";
}
