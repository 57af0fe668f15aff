/*
 * Holds the JSON writer's string escaping to nlohmann-json's output byte for byte, first on a
 * table of named edge cases and then on 50,000 generated texts. Both tests pass each text through
 * two helpers, written for the writer under test and nlohmann_text for the reference, and compare
 * the results. A last test builds one document from nested objects and arrays in both separator
 * styles, then writes the largest unsigned 64-bit number.
 */
#include "lumenpanel/json_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>

namespace lumenpanel {

namespace {

// What nlohmann-json writes for a string, the view's JSON as it was first written.
std::string nlohmann_text(const std::string& text) {
  // An indent of -1 keeps the dump on one line, false leaves non-ASCII characters unescaped, and
  // replace puts U+FFFD for invalid UTF-8 where the default handler would throw.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string written(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

TEST(JsonString, EscapesAsNlohmannJsonDoes) {
  const struct {
    const char* name;
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "Departures", "\"Departures\""},
      {"empty", "", "\"\""},
      {"quotes and backslashes", "say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
      {"short escapes", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"other controls, in lower-case hex", std::string("\x00\x01\x1f", 3),
       "\"\\u0000\\u0001\\u001f\""},
      {"DEL as it is", "\x7f", "\"\x7f\""},
      {"UTF-8 as it is", "P\u0159\u00edli\u0161 \u20ac \U0001F600",
       "\"P\u0159\u00edli\u0161 \u20ac \U0001F600\""},
      {"a lone continuation byte", "a\x80z", "\"a\xEF\xBF\xBDz\""},
      {"a cut sequence, then ASCII", "\xE2\x82z", "\"\xEF\xBF\xBDz\""},
      {"a cut sequence at the end", "a\xF0\x9F\x98", "\"a\xEF\xBF\xBD\""},
      {"an overlong: each byte alone", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"a surrogate: its lead alone", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"a cut sequence before another", "\xE2\x82\xE2\x82\xAC", "\"\xEF\xBF\xBD\u20ac\""},
      {"a cut sequence before a quote", "\xC5\"", "\"\xEF\xBF\xBD\\\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.text), c.json) << c.name;
    EXPECT_EQ(written(c.text), nlohmann_text(c.text)) << c.name;
  }
}

TEST(JsonString, AgreesWithNlohmannJsonOnAnyBytes) {
  // Texts of plain bytes and of those where JSON and UTF-8 have their edges, the plain ones
  // mostly, so that the words copied whole start anywhere and end just before an edge.
  const std::string plain = " !#[]a~\x7f";
  // The explicit length of 4 is needed because the first byte is NUL, which would otherwise end
  // the string at once.
  const std::string edges = std::string("\x00\x1f\"\\", 4) +
                            "\x80\x8f\x90\x9f\xa0\xbf\xc0\xc1\xc2\xdf\xe0\xe1\xec\xed\xee"
                            "\xef\xf0\xf1\xf3\xf4\xf5\xff";
  std::mt19937 random(20240611);
  // With 8 plain bytes and 26 edge bytes the pick runs from 0 to 57: 0 to 31 gives plain[at % 8],
  // 32 to 57 gives edges[at - 32]. So 32 of 58 draws are plain.
  std::uniform_int_distribution<std::size_t> pick(0, 4 * plain.size() + edges.size() - 1);
  std::uniform_int_distribution<std::size_t> length(0, 24);
  for (int round = 0; round < 50'000; ++round) {
    std::string text(length(random), ' ');
    for (char& c : text) {
      const std::size_t at = pick(random);
      c = at < 4 * plain.size() ? plain[at % plain.size()] : edges[at - 4 * plain.size()];
    }
    ASSERT_EQ(written(text), nlohmann_text(text)) << ::testing::PrintToString(text);
  }
}

TEST(JsonContainers, CommasBetweenMembersAndEachStylesSeparators) {
  for (const auto& [style, json] :
       {std::pair{kCompactJson, R"({"a":[],"b":[1,true,null],"c":{}})"},
        std::pair{kSpacedJson, R"({"a": [], "b": [1, true, null], "c": {}})"}}) {
    std::string out;
    // Containers and values all write to the same out, so the order of calls is the order of the
    // text: key before each member, next before each element, and an inner close before the outer
    // object goes on.
    JsonObject object(out, style);
    object.key("a");
    JsonArray(out, style).close();
    object.key("b");
    JsonArray list(out, style);
    list.next();
    append_json_number(out, 1);
    list.next();
    append_json_bool(out, true);
    list.next();
    append_json_null(out);
    list.close();
    object.key("c");
    JsonObject(out, style).close();
    object.close();
    EXPECT_EQ(out, json);
  }
  std::string out;
  append_json_number(out, UINT64_MAX);
  EXPECT_EQ(out, "18446744073709551615");
}

}  // namespace

}  // namespace lumenpanel
