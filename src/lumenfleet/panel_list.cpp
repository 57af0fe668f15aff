#include "lumenfleet/panel_list.h"

#include "text/format.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "text/utf8.h"

namespace lumenfleet {

namespace {

using nlohmann::json;

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigMark = "\xFE\xFF";

std::u16string utf16_units(std::string_view bytes, bool big_endian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    units.push_back(static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first));
  }
  return units;
}

std::string_view trimmed(std::string_view line) {
  constexpr std::string_view kBlanks = " \t";
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  const std::size_t begin = line.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) {
    return {};
  }
  return line.substr(begin, line.find_last_not_of(kBlanks) - begin + 1);
}

// Calls `take` with each line's text, trimmed, and its number, until it gives an error.
template <typename Take>
std::optional<InputError> each_line(std::string_view text, Take take) {
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    const std::string_view content = trimmed(line);
    if (content.empty()) {
      continue;
    }
    if (!text::utf8_valid(content)) {
      return InputError{number, "not valid UTF-8 text"};
    }
    if (content.find('\0') != std::string_view::npos) {
      return InputError{number, "holds a NUL character (UTF-16 without a byte-order mark?)"};
    }
    if (auto error = take(content, number)) {
      return error;
    }
  }
  return std::nullopt;
}

InputError too_many(std::size_t line) {
  return {line, fmt::format("more than {} panels", kMaxInputLines)};
}

// A JSON parse that gives the parser's own words for an error instead of throwing them.
struct CollectingParser {
  json result;
  std::string error;
  nlohmann::detail::json_sax_dom_parser<json> dom{result, false};

  bool null() { return dom.null(); }
  bool boolean(bool value) { return dom.boolean(value); }
  bool number_integer(json::number_integer_t value) { return dom.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return dom.number_unsigned(value); }
  bool number_float(json::number_float_t value, const std::string& text) {
    return dom.number_float(value, text);
  }
  bool string(std::string& value) { return dom.string(value); }
  bool binary(json::binary_t& value) { return dom.binary(value); }
  bool start_object(std::size_t count) { return dom.start_object(count); }
  bool key(std::string& value) { return dom.key(value); }
  bool end_object() { return dom.end_object(); }
  bool start_array(std::size_t count) { return dom.start_array(count); }
  bool end_array() { return dom.end_array(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& failure) {
    // The library's words, without its "[json.exception.parse_error.101] " tag and without the
    // line within the JSON text, which is one line of the plan.
    std::string_view what = failure.what();
    if (const std::size_t tag_end = what.find("] "); tag_end != std::string_view::npos) {
      what.remove_prefix(tag_end + 2);
    }
    constexpr std::string_view kAtLine = "parse error at line ";
    if (what.starts_with(kAtLine)) {
      what.remove_prefix(std::min(what.size(), what.find(", ") + 2));
      error = fmt::format("at {}", what);
    } else {
      error = std::string(what);
    }
    return false;
  }
};

bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// The plan line that `content` holds, or what is wrong with it.
std::variant<PlanLine, std::string> plan_line(std::string_view content) {
  CollectingParser parser;
  json::sax_parse(content, &parser);
  if (!parser.error.empty()) {
    return fmt::format("not JSON {}", parser.error);
  }
  const json& object = parser.result;
  if (!object.is_object()) {
    return std::string(R"(not a JSON object {"host": ..., "command": [...]})");
  }
  PlanLine line;
  for (const auto& [key, value] : object.items()) {
    if (key == "host") {
      if (!value.is_string()) {
        return std::string(R"("host" is not a text)");
      }
      line.host = value.get<std::string>();
    } else if (key == "command") {
      if (!value.is_array()) {
        return std::string(R"("command" is not a list of texts)");
      }
      for (const json& argument : value) {
        if (!argument.is_string()) {
          return std::string(R"("command" is not a list of texts)");
        }
        line.command.push_back(argument.get<std::string>());
      }
    } else {
      return fmt::format("unknown key {}",
                         json(key).dump(-1, ' ', false, json::error_handler_t::replace));
    }
  }
  if (!object.contains("host")) {
    return std::string(R"(no "host")");
  }
  if (!object.contains("command")) {
    return std::string(R"(no "command")");
  }
  if (holds_nul(line.host) || std::any_of(line.command.begin(), line.command.end(), holds_nul)) {
    return std::string("holds a NUL character, which no command line can");
  }
  return line;
}

}  // namespace

std::variant<std::string, InputError> input_text(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) {
    return std::string(bytes.substr(kUtf8Mark.size()));
  }
  const bool little = bytes.starts_with(kUtf16LittleMark);
  if (!little && !bytes.starts_with(kUtf16BigMark)) {
    return std::string(bytes);
  }
  bytes.remove_prefix(kUtf16LittleMark.size());
  if (bytes.size() % 2 != 0) {
    return InputError{0, "UTF-16 with an odd number of bytes"};
  }
  // An unpaired surrogate stays invalid UTF-8, which the line it stands on reports.
  return text::utf16_to_utf8(utf16_units(bytes, !little));
}

std::variant<std::vector<ListedPanel>, InputError> list_panels(std::string_view text) {
  std::vector<ListedPanel> panels;
  auto error = each_line(
      text, [&](std::string_view content, std::size_t number) -> std::optional<InputError> {
        if (content.starts_with('#')) {
          return std::nullopt;
        }
        if (panels.size() == kMaxInputLines) {
          return too_many(number);
        }
        panels.push_back({std::string(content), number});
        return std::nullopt;
      });
  if (error) {
    return std::move(*error);
  }
  return panels;
}

std::variant<std::vector<PlanLine>, InputError> plan_lines(std::string_view text) {
  std::vector<PlanLine> lines;
  auto error = each_line(
      text, [&](std::string_view content, std::size_t number) -> std::optional<InputError> {
        if (lines.size() == kMaxInputLines) {
          return too_many(number);
        }
        auto line = plan_line(content);
        if (auto* message = std::get_if<std::string>(&line)) {
          return InputError{number, std::move(*message)};
        }
        lines.push_back(std::get<PlanLine>(std::move(line)));
        lines.back().line = number;
        return std::nullopt;
      });
  if (error) {
    return std::move(*error);
  }
  return lines;
}

}  // namespace lumenfleet
