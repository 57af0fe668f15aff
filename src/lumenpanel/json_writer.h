// JSON text written straight into a string, for the view's shapes, which are few, small and
// known: no document is built first, and a panel of 255 lines costs its bytes and little more.
// Strings are written as nlohmann-json writes them without ensure_ascii (the view's JSON was once
// written with it, and its bytes stay as they were): quotes, backslashes and control characters
// escaped, DEL and every other character as it is, and U+FFFD in place of each ill-formed UTF-8
// sequence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumenpanel {

/// What a JSON text puts after each colon and each comma.
struct JsonStyle {
  std::string_view colon;
  std::string_view comma;
};

/// Nothing between the parts: the event stream's messages.
inline constexpr JsonStyle kCompactJson{":", ","};
/// A space after each colon and comma: /state.json, as it has always been written.
inline constexpr JsonStyle kSpacedJson{": ", ", "};

/// Appends `text` as a JSON string, in quotes.
void append_json_string(std::string& out, std::string_view text);

/// Appends a whole number.
void append_json_number(std::string& out, std::uint64_t value);

/// Appends true or false.
void append_json_bool(std::string& out, bool value);

/// Appends null.
void append_json_null(std::string& out);

/// An object being written into `out`: its brace when it is made, each member's key (after a
/// comma for all but the first) by key(), its closing brace by close().
struct JsonObject {
  JsonObject(std::string& text, const JsonStyle& separators);

  /// Starts a member: its key, a name that needs no escaping, and the colon; its value follows.
  void key(std::string_view name);
  /// Ends the object.
  void close();

  std::string& out;
  const JsonStyle& style;
  bool empty = true;
};

/// An array being written into `out`: its bracket when it is made, a comma before each element
/// but the first by next(), its closing bracket by close().
struct JsonArray {
  JsonArray(std::string& text, const JsonStyle& separators);

  /// Starts an element, which follows.
  void next();
  /// Ends the array.
  void close();

  std::string& out;
  const JsonStyle& style;
  bool empty = true;
};

}  // namespace lumenpanel
