#include "lumenpanel/web_json.h"

#include <nlohmann/json.hpp>

#include "lumenpanel/explain.h"

namespace lumenpanel {

namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kPanelsKey = "panels";

// The text of a value, compact; a broken UTF-8 sequence becomes U+FFFD.
std::string compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The compact text with a space after each colon and comma between values, as /state.json has
// always been written.
std::string spaced(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    out += c;
    if (in_string) {
      in_string = escaped || c != '"';
      escaped = !escaped && c == '\\';
    } else if (c == '"') {
      in_string = true;
    } else if (c == ':' || c == ',') {
      out += ' ';
    }
  }
  return out;
}

json optional_json(const auto& value) {
  return value ? json(*value) : json(nullptr);
}

// What the panel made of its last request, in the words of /state.json.
json verdict_json(const std::optional<RequestVerdict>& verdict) {
  if (!verdict) {
    return nullptr;
  }
  switch (*verdict) {
    case RequestVerdict::kApplied:
      return "applied";
    case RequestVerdict::kRefused:
      return "refused";
    case RequestVerdict::kInvalid:
      return "invalid";
  }
  return nullptr;
}

json panel_json(const Panel& panel) {
  const PanelState& state = panel.state;
  json variables = json::object();
  for (std::size_t variable = 1; variable < state.variables.size(); ++variable) {
    if (state.variables[variable]) {
      variables[std::to_string(variable)] = *state.variables[variable];
    }
  }
  return {{"address", panel.address},
          {"variables", std::move(variables)},
          {"brightness", optional_json(state.brightness)},
          {"display", state.display_on ? "on" : "off"},
          {"requests", state.requests},
          {"last_request", verdict_json(state.last_request)}};
}

// The bytes as three lists: their values, their parts (each by its place in kRoleWords) and
// where those that came as escape pairs stand.
void add_bytes(json& entry, const std::vector<protocol::FrameByte>& bytes) {
  json values = json::array();
  json roles = json::array();
  json escaped = json::array();
  values.get_ref<json::array_t&>().reserve(bytes.size());
  roles.get_ref<json::array_t&>().reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    values.push_back(bytes[at].value);
    roles.push_back(static_cast<std::size_t>(bytes[at].role));
    if (bytes[at].escaped) {
      escaped.push_back(at);
    }
  }
  entry["bytes"] = std::move(values);
  entry["roles"] = std::move(roles);
  entry["escaped"] = std::move(escaped);
}

void add_explanation(json& entry, const Explanation& explanation) {
  const auto& checksum = explanation.checksum;
  entry["line"] = explanation.line;
  entry["command"] = explanation.command ? json(command_name(*explanation.command)) : json(nullptr);
  entry["code"] = optional_json(explanation.command);
  entry["parameter"] = optional_json(explanation.parameter);
  entry["meaning"] = explanation.meaning;
  entry["text"] = optional_json(explanation.text);
  add_bytes(entry, explanation.bytes);
  entry["unexplained"] = explanation.unexplained;
  entry["checksum"] = checksum
                          ? json{{"stated", checksum->stated}, {"computed", checksum->computed}}
                          : json(nullptr);
  entry["reply"] = explanation.reply;
  entry["valid"] = explanation.valid;
}

json roles_json() {
  json roles = json::array();
  for (const RoleWords& words : kRoleWords) {
    roles.push_back({{"name", words.name}, {"title", words.title}, {"legend", words.legend}});
  }
  return roles;
}

}  // namespace

std::string state_json(const std::vector<Panel>& panels) {
  json all = json::array();
  for (const Panel& panel : panels) {
    all.push_back(panel_json(panel));
  }
  return spaced(compact({{kPanelsKey, std::move(all)}}));
}

std::string state_opening() {
  // Without panels the whole is {"panels": []}: the opening is what comes before the closing.
  const std::string empty = state_json({});
  return empty.substr(0, empty.size() - state_closing().size());
}

std::string state_part(const std::vector<Panel>& panels, std::size_t index) {
  return (index > 0 ? ", " : "") + spaced(compact(panel_json(panels[index])));
}

std::string state_closing() {
  return "]}";
}

std::string snapshot_json(std::size_t panels, const FaceShape& face) {
  return compact({{"lines", face.lines},
                  {"columns", face.columns},
                  {"panels", panels},
                  {"escape", {{"byte", protocol::kEscapeByte}, {"mask", protocol::kEscapeMask}}},
                  {"roles", roles_json()}});
}

std::string panel_message_json(std::size_t index, const Panel& panel) {
  return compact({{"index", index}, {"panel", panel_json(panel)}});
}

std::string event_json(const std::vector<Panel>& panels, const PanelEvent& event) {
  json entry = {
      {"panel", event.panel}, {"address", panels[event.panel].address}, {"time", event.time}};
  if (event.explanation) {
    add_explanation(entry, *event.explanation);
  } else {
    entry["note"] = event.note;
  }
  return compact(entry);
}

std::string live_json() {
  return compact(json::object());
}

}  // namespace lumenpanel
