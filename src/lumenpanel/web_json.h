// Every JSON shape of the view: /state.json a panel at a time as it is written, and the data of
// each message of the event stream, each written straight into its text (json_writer.h). Texts
// that are not UTF-8 are written with U+FFFD in place of their broken bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lumenpanel/answer.h"
#include "lumenpanel/panel.h"

namespace lumenpanel {

/// What /state.json holds before its first panel.
inline constexpr std::string_view kStateOpening = "{\"panels\": [";

/// What /state.json holds after its last panel.
inline constexpr std::string_view kStateClosing = "]}";

/// Appends panel `index` of /state.json, after ", " for all but the first: {"address": ...,
/// "variables": {"1": ...}, "brightness": 60 or null, "display": "on" or "off", "requests": 7,
/// "last_request": "applied", "refused", "invalid" or null}, its variables in increasing order, a
/// space after each colon and comma. The opening, every panel in the fleet's order and the
/// closing make the whole.
void append_state_part(std::string& out, const std::vector<Panel>& panels, std::size_t index);

/// The size of each panel's face in the view.
struct FaceShape {
  /// How many variables a face shows as its lines.
  std::size_t lines = 0;
  /// How many characters a line of the face holds.
  std::size_t columns = 0;
};

/// The data of the event stream's first message: {"lines": 3, "columns": 32, "panels": 2,
/// "escape": {"byte": 27, "mask": 32}, "roles": [{"name": ..., "title": ..., "legend": ...},
/// ...]}: how many lines a face shows and how many characters each holds, how many panels
/// follow, how an escape pair is made, and every part of a frame.
std::string snapshot_json(std::size_t panels, const FaceShape& face);

/// The data of a panel message: {"index": 2, "panel": {...}}, the panel as in /state.json.
std::string panel_message_json(std::size_t index, const Panel& panel);

/// The data of a log message: the panel's index, its address and the time, then either the
/// explained request (its line, command name, code, parameter, meaning, text, bytes, roles,
/// escaped, the count of bytes not listed, checksum, reply and whether it was carried out) or a
/// note. `bytes` holds the value of each byte listed (for an escape pair, the value it stands
/// for), `roles` the part of each, as its place in the snapshot's roles, and `escaped` the places
/// of the bytes that came as escape pairs.
std::string event_json(const std::vector<Panel>& panels, const PanelEvent& event);

/// The data of the message that ends the snapshot: {}.
std::string live_json();

}  // namespace lumenpanel
