/*
 * Checks the JSON that the view sends: the state of the panels, the message about one panel, an
 * event and the snapshot. Texts are compared byte for byte where spaces and key order matter, and
 * parsed first where only the values do. The event and snapshot tests share one numbering: a role
 * number in an event is an index into the role list, with the command at 4 in both.
 */
#include "lumenpanel/web_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "lumenpanel/answer.h"
#include "protocol/frame.h"

namespace lumenpanel {

namespace {

using nlohmann::json;

std::vector<Panel> two_panels() {
  std::vector<Panel> panels(2);
  panels[0].address = "127.0.0.1:1100";
  panels[1].address = "[::1]:1101";
  // Variable 12 is set before variable 1, yet the output must list 1 first. The text mixes bytes
  // that JSON has to escape (quote, backslash, 0x1F, tab) with 0x7F, which may stand as it is.
  panels[0].state.variables[12] = "say \"hi\" \\ \x1F\x7F\t";
  panels[0].state.variables[1] = "Departures \xE2\x80\x93 Praha";
  panels[0].state.brightness = 60;
  panels[0].state.requests = 2;
  panels[0].state.last_request = RequestVerdict::kRefused;
  panels[1].state.display_on = false;
  return panels;
}

// /state.json whole, as the view writes it a part at a time.
std::string state_json(const std::vector<Panel>& panels) {
  std::string state(kStateOpening);
  for (std::size_t i = 0; i < panels.size(); ++i) {
    // Each part gets the whole list and its index because the part itself writes the ", " between
    // panels; this loop adds no separator.
    append_state_part(state, panels, i);
  }
  return state += kStateClosing;
}

TEST(StateJson, TheShapeOfStateJsonWithItsSpacesAndItsOrder) {
  // An unset brightness and a missing last request appear as null, so a reader finds the same keys
  // for both panels.
  EXPECT_EQ(state_json(two_panels()),
            "{\"panels\": [{\"address\": \"127.0.0.1:1100\", \"variables\": {\"1\": "
            "\"Departures \xE2\x80\x93 Praha\", \"12\": \"say \\\"hi\\\" \\\\ \\u001f\x7F\\t\"}, "
            "\"brightness\": 60, \"display\": \"on\", \"requests\": 2, \"last_request\": "
            "\"refused\"}, {\"address\": \"[::1]:1101\", \"variables\": {}, \"brightness\": "
            "null, \"display\": \"off\", \"requests\": 0, \"last_request\": null}]}");
  EXPECT_EQ(state_json({}), "{\"panels\": []}");
}

TEST(StateJson, ASpaceIsAddedOnlyOutsideStrings) {
  std::vector<Panel> panels(1);
  // The value ends in a backslash, a quote and ",d". Escaped, that is three backslashes and a
  // quote, so the quote does not close the string and the comma after it must stay without a
  // space.
  panels[0].state.variables[1] = "a,b:c\\\",d";
  EXPECT_NE(state_json(panels).find("\"a,b:c\\\\\\\",d\""), std::string::npos)
      << state_json(panels);
  EXPECT_EQ(json::parse(state_json(panels))["panels"][0]["variables"]["1"], "a,b:c\\\",d");
}

TEST(PanelMessageJson, ThePanelOfStateJsonWithoutItsSpaces) {
  const std::vector<Panel> panels = two_panels();
  const std::string message = panel_message_json(1, panels[1]);
  EXPECT_EQ(message,
            "{\"index\":1,\"panel\":{\"address\":\"[::1]:1101\",\"variables\":{},"
            "\"brightness\":null,\"display\":\"off\",\"requests\":0,\"last_request\":null}}");
  // Parsed values compare without regard to spaces or key order, so this checks content alone; the
  // literal above fixes the layout.
  EXPECT_EQ(json::parse(panel_message_json(0, panels[0]))["panel"],
            json::parse(state_json(panels))["panels"][0]);
}

TEST(EventJson, BytesAreNumbersWithTheirPartsAndWhereEscapePairsStand) {
  std::vector<Panel> panels = two_panels();
  PanelState state;
  // The request acts on a separate state, not on panels[1]; the event finds its address through
  // index 1 in the list.
  RequestOutcome outcome = handle_request(
      state, protocol::build_packet(0xC0, 0, protocol::Bytes{0x32, 0x01}), PanelBehaviour{});
  const PanelEvent event{.panel = 1, .time = "14:03:07.250", .explanation = outcome.explanation};
  const json entry = json::parse(event_json(panels, event));
  EXPECT_EQ(entry["panel"], 1);
  EXPECT_EQ(entry["address"], "[::1]:1101");
  EXPECT_EQ(entry["command"], "brightness");
  EXPECT_EQ(entry["code"], 0xC0);
  EXPECT_EQ(entry["parameter"], 0);
  EXPECT_EQ(entry["meaning"], "brightness 50%");
  // The entry is const, so reading a key cannot add it as null: the key has to be present with a
  // null value.
  EXPECT_EQ(entry["text"], nullptr);
  EXPECT_EQ(entry["unexplained"], 0);
  EXPECT_EQ(entry["valid"], true);
  EXPECT_EQ(entry["unexplained_words"], nullptr);
  EXPECT_EQ(entry["checksum"],
            json({{"stated", 0x0175}, {"computed", 0x0175}, {"words", "checksum 0x0175 ok"}}));
  // The 192 at index 3 is the command code, the index listed in "escaped". The checksum is the
  // pair 1, 117 at indexes 9 and 10: 1 * 256 + 117 = 0x0175.
  EXPECT_EQ(entry["bytes"].dump(), "[192,1,128,192,0,0,2,50,1,1,117,193]");
  EXPECT_EQ(entry["roles"].dump(), "[1,2,3,4,5,5,6,7,7,8,8,10]");
  EXPECT_EQ(entry["escaped"].dump(), "[3]");
  for (std::size_t at = 0; at < entry["roles"].size(); ++at) {
    const auto role = entry["roles"][at].get<std::size_t>();
    EXPECT_EQ(role_name(static_cast<protocol::ByteRole>(role)), kRoleWords[role].name);
  }
  EXPECT_EQ(entry["line"], explanation_line(outcome.explanation));
}

TEST(EventJson, TextsAreEscapedAndBrokenUtf8IsReplaced) {
  std::vector<Panel> panels(1);
  // The final 0xC5 opens a two-byte UTF-8 sequence that never ends, so it must come out as U+FFFD,
  // the bytes EF BF BD.
  const PanelEvent note{.panel = 0, .time = "t", .note = "a\\b\x1F\x7F\n\xC5"};
  const std::string text = event_json(panels, note);
  // One line of the stream, whatever the text holds.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find("a\\\\b\\u001f\x7F\\n\xEF\xBF\xBD"), std::string::npos) << text;
  EXPECT_EQ(json::parse(text)["note"], "a\\b\x1F\x7F\n\xEF\xBF\xBD");
}

TEST(SnapshotJson, HowManyPanelsFollowAndHowTheirBytesAreTold) {
  const json snapshot = json::parse(snapshot_json(3, {.lines = 5, .columns = 40}));
  EXPECT_EQ(snapshot["lines"], 5);
  EXPECT_EQ(snapshot["columns"], 40);
  EXPECT_EQ(snapshot["panels"], 3);
  EXPECT_EQ(snapshot["escape"],
            json({{"byte", protocol::kEscapeByte}, {"mask", protocol::kEscapeMask}}));
  // Stops the test here on a wrong size, since indexing a const array past its end is undefined.
  ASSERT_EQ(snapshot["roles"].size(), protocol::kByteRoleCount);
  EXPECT_EQ(snapshot["roles"][4],
            json({{"name", "command"}, {"title", "command"}, {"legend", "command"}}));
}

}  // namespace

}  // namespace lumenpanel
