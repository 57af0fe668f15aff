/*
 * Builds the JSON texts that describe the panels and what happens to them, by appending to one
 * string through JsonObject and JsonArray. append_panel writes a panel's state both for a part of
 * /state.json, in the spaced style, and for a single panel's message, in the compact one.
 * event_json writes one event, with add_explanation and add_bytes filling in its details. Nested
 * objects and arrays share the string of the one around them, so each is closed before the outer
 * one goes on. Values that are absent mostly appear as null, so that their keys are still there.
 */
#include "lumenpanel/web_json.h"

#include <array>
#include <charconv>
#include <optional>

#include "lumenpanel/explain.h"
#include "lumenpanel/json_writer.h"

namespace lumenpanel {

namespace {

void append_optional_number(std::string& out, const auto& value) {
  if (value) {
    append_json_number(out, *value);
  } else {
    append_json_null(out);
  }
}

// A variable's number as its key: "12".
std::string_view variable_key(std::array<char, 4>& digits, std::size_t variable) {
  // The longest key, "255", fits the four characters. The result points into the caller's buffer,
  // so it holds only until the next key is written there.
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), variable).ptr;
  return {digits.data(), static_cast<std::size_t>(end - digits.data())};
}

// What the panel made of its last request, in the words of /state.json; nothing before the first.
std::optional<std::string_view> verdict_words(const std::optional<RequestVerdict>& verdict) {
  if (!verdict) {
    return std::nullopt;
  }
  switch (*verdict) {
    case RequestVerdict::kApplied:
      return "applied";
    case RequestVerdict::kRefused:
      return "refused";
    case RequestVerdict::kInvalid:
      return "invalid";
  }
  // Reached only by a value that is none of the enumerators; the caller then writes null, as it
  // does before the first request.
  return std::nullopt;
}

// Each text lies where it was allocated, often far from the one before: the texts some way ahead
// are asked for while this one is written, so that they are not waited for one at a time.
constexpr std::size_t kTextsAhead = 8;

void prefetch_text(const PanelState& state, std::size_t variable) {
  // The index may lie past the end, as the caller looks ahead: at variable 248 it asks for 256,
  // which is out of range. An unwritten variable has no text to fetch. The prefetch is a hint and
  // does not alter the output.
  if (variable < state.variables.size() && state.variables[variable]) {
    __builtin_prefetch(state.variables[variable]->data());
  }
}

void append_panel(std::string& out, const Panel& panel, const JsonStyle& style) {
  const PanelState& state = panel.state;
  JsonObject object(out, style);
  object.key("address");
  append_json_string(out, panel.address);
  object.key("variables");
  JsonObject variables(out, style);
  std::array<char, 4> digits{};
  // Starts at 1 because entry 0 is unused. Unwritten variables get no key at all, unlike the null
  // used for an unset brightness, so a panel with only variable 12 written has the single key "12"
  // here.
  for (std::size_t variable = 1; variable < state.variables.size(); ++variable) {
    prefetch_text(state, variable + kTextsAhead);
    if (const auto& text = state.variables[variable]) {
      variables.key(variable_key(digits, variable));
      append_json_string(out, *text);
    }
  }
  variables.close();
  object.key("brightness");
  append_optional_number(out, state.brightness);
  object.key("display");
  append_json_string(out, state.display_on ? "on" : "off");
  object.key("requests");
  append_json_number(out, state.requests);
  object.key("last_request");
  if (const auto words = verdict_words(state.last_request)) {
    append_json_string(out, *words);
  } else {
    append_json_null(out);
  }
  object.close();
}

// The bytes as three lists: their values, their parts (each by its place in kRoleWords) and
// where those that came as escape pairs stand.
void add_bytes(JsonObject& entry, const std::vector<protocol::FrameByte>& bytes) {
  std::string& out = entry.out;
  entry.key("bytes");
  JsonArray values(out, entry.style);
  for (const protocol::FrameByte& byte : bytes) {
    values.next();
    append_json_number(out, byte.value);
  }
  values.close();
  entry.key("roles");
  JsonArray roles(out, entry.style);
  for (const protocol::FrameByte& byte : bytes) {
    roles.next();
    // The number is the enumerator's value, so the order of the roles in the enum and in
    // kRoleWords must agree.
    append_json_number(out, static_cast<std::size_t>(byte.role));
  }
  roles.close();
  entry.key("escaped");
  JsonArray escaped(out, entry.style);
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    // This list holds positions, not a flag per byte: if the bytes at 2 and 5 came as escape
    // pairs, it is [2,5], and with none it is empty.
    if (bytes[at].escaped) {
      escaped.next();
      append_json_number(out, at);
    }
  }
  escaped.close();
}

// Adds its keys to an entry that event_json has opened and will close, so it must not close it
// itself.
void add_explanation(JsonObject& entry, const Explanation& explanation) {
  std::string& out = entry.out;
  entry.key("line");
  append_json_string(out, explanation.line);
  entry.key("command");
  // The command goes out twice, as a name here and as a number under "code"; without a command
  // both are null.
  if (explanation.command) {
    append_json_string(out, command_name(*explanation.command));
  } else {
    append_json_null(out);
  }
  entry.key("code");
  append_optional_number(out, explanation.command);
  entry.key("parameter");
  append_optional_number(out, explanation.parameter);
  entry.key("meaning");
  append_json_string(out, explanation.meaning);
  entry.key("text");
  if (explanation.text) {
    append_json_string(out, *explanation.text);
  } else {
    append_json_null(out);
  }
  add_bytes(entry, explanation.bytes);
  entry.key("unexplained");
  append_json_number(out, explanation.unexplained);
  entry.key("unexplained_words");
  // The count is written even when it is 0, but the words are made only for a count above 0.
  if (explanation.unexplained > 0) {
    std::string words;
    append_unexplained_words(words, explanation.unexplained);
    append_json_string(out, words);
  } else {
    append_json_null(out);
  }
  entry.key("checksum");
  if (const auto& checksum = explanation.checksum) {
    JsonObject sums(out, entry.style);
    sums.key("stated");
    append_json_number(out, checksum->stated);
    sums.key("computed");
    append_json_number(out, checksum->computed);
    sums.key("words");
    std::string words;
    append_checksum_words(words, *checksum);
    append_json_string(out, words);
    sums.close();
  } else {
    append_json_null(out);
  }
  entry.key("reply");
  append_json_string(out, explanation.reply);
  entry.key("valid");
  append_json_bool(out, explanation.valid);
}

}  // namespace

void append_state_part(std::string& out, const std::vector<Panel>& panels, std::size_t index) {
  // Each part but the first brings its own leading comma, so parts 0, 1 and 2 appended in order
  // read as a list. A part's text therefore depends on its index as well as on the panel, and
  // cannot be reused at another place.
  if (index > 0) {
    out += kSpacedJson.comma;
  }
  append_panel(out, panels[index], kSpacedJson);
}

// Gives what applies to the panels as a whole: the face's size, how many panels there are, the
// escape values and the roles. The state of a panel is not in it; panel_message_json writes that.
std::string snapshot_json(std::size_t panels, const FaceShape& face) {
  std::string out;
  JsonObject snapshot(out, kCompactJson);
  snapshot.key("lines");
  append_json_number(out, face.lines);
  snapshot.key("columns");
  append_json_number(out, face.columns);
  snapshot.key("panels");
  append_json_number(out, panels);
  snapshot.key("escape");
  JsonObject escape(out, snapshot.style);
  escape.key("byte");
  append_json_number(out, protocol::kEscapeByte);
  escape.key("mask");
  append_json_number(out, protocol::kEscapeMask);
  escape.close();
  snapshot.key("roles");
  JsonArray roles(out, snapshot.style);
  // Sent in array order, because add_bytes refers to a role by its place in this list.
  for (const RoleWords& words : kRoleWords) {
    roles.next();
    JsonObject role(out, snapshot.style);
    role.key("name");
    append_json_string(out, words.name);
    role.key("title");
    append_json_string(out, words.title);
    role.key("legend");
    append_json_string(out, words.legend);
    role.close();
  }
  roles.close();
  snapshot.close();
  return out;
}

// The index travels with the state, as append_panel itself writes nothing that tells a panel's
// place in the list.
std::string panel_message_json(std::size_t index, const Panel& panel) {
  std::string out;
  JsonObject message(out, kCompactJson);
  message.key("index");
  append_json_number(out, index);
  message.key("panel");
  append_panel(out, panel, message.style);
  message.close();
  return out;
}

std::string event_json(const std::vector<Panel>& panels, const PanelEvent& event) {
  std::string out;
  JsonObject entry(out, kCompactJson);
  entry.key("panel");
  append_json_number(out, event.panel);
  entry.key("address");
  // The event's panel number is used unchecked, so it must be a valid index into the panels.
  append_json_string(out, panels[event.panel].address);
  entry.key("time");
  append_json_string(out, event.time);
  // An event gives either the keys of its explanation or a "note", never both; the panel, address
  // and time come first in either case.
  if (event.explanation) {
    add_explanation(entry, *event.explanation);
  } else {
    entry.key("note");
    append_json_string(out, event.note);
  }
  entry.close();
  return out;
}

// A complete JSON object with no members, so it parses like the other messages but carries no
// data.
std::string live_json() {
  return "{}";
}

}  // namespace lumenpanel
