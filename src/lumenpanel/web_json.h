// The simulator's state and events as JSON, for /state.json and the view's live stream.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lumenpanel/answer.h"

/// A UTF-8 text as a JSON string, quotes included.
std::string json_string(std::string_view text);

/// One panel: {"address": ..., "variables": {"1": ...}, "brightness": 60 or null,
/// "display": "on" or "off", "requests": 7}, variables in increasing order.
std::string panel_json(const Panel& panel);

/// [panel, ...]: every panel in the fleet's order.
std::string panels_json(const std::vector<Panel>& panels);

/// {"panels": [...]}, every panel in the fleet's order.
std::string state_json(const std::vector<Panel>& panels);

/// One entry of the view's log: the panel, the time and either the explained request (its
/// line, command, parameter, meaning, text, every byte with its part, checksum and reply) or a
/// note.
std::string event_json(const std::vector<Panel>& panels, const PanelEvent& event);
