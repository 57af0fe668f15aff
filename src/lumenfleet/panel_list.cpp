#include "lumenfleet/panel_list.h"

#include "text/format.h"

#include <algorithm>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "diagnostics/panic.h"
#include "text/utf8.h"

namespace lumenfleet {
namespace {

using nlohmann::json;

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigMark = "\xFE\xFF";

constexpr char32_t kFirstHighSurrogate = 0xD800;
constexpr char32_t kFirstLowSurrogate = 0xDC00;
constexpr char32_t kPastLowSurrogates = 0xE000;

// UTF-16 after its byte-order mark as UTF-8, or the line of its first unpaired surrogate.
std::variant<std::string, InputError> utf16_text(std::string_view bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) {
    return InputError{0, "UTF-16 with an odd number of bytes"};
  }
  const auto unit_at = [&](std::size_t at) -> char32_t {
    const auto first = static_cast<char32_t>(static_cast<unsigned char>(bytes[at]));
    const auto second = static_cast<char32_t>(static_cast<unsigned char>(bytes[at + 1]));
    return big_endian ? first << 8 | second : second << 8 | first;
  };
  std::string text;
  text.reserve(bytes.size());
  std::size_t line = 1;
  for (std::size_t at = 0; at < bytes.size(); at += 2) {
    char32_t code_point = unit_at(at);
    if (code_point == '\n') {
      ++line;
    }
    if (code_point >= kFirstHighSurrogate && code_point < kPastLowSurrogates) {
      const char32_t low = at + 3 < bytes.size() ? unit_at(at + 2) : 0;
      if (code_point >= kFirstLowSurrogate || low < kFirstLowSurrogate ||
          low >= kPastLowSurrogates) {
        return InputError{line, "not valid UTF-16 text: a surrogate without its pair"};
      }
      code_point =
          0x10000 + ((code_point - kFirstHighSurrogate) << 10) + (low - kFirstLowSurrogate);
      at += 2;
    }
    text::utf8_append(text, code_point);
  }
  return text;
}

// What makes a line, without its line feed, no line of text; nothing for a good one. `ended`
// says whether a line feed ended it, after which a carriage return may stand.
std::optional<std::string_view> line_fault(std::string_view line, bool ended) {
  if (line.find('\0') != std::string_view::npos) {
    return "holds a NUL character (UTF-16 without a byte-order mark?)";
  }
  if (!text::utf8_valid(line)) {
    return "not valid UTF-8 text";
  }
  const std::size_t carriage_return = line.find('\r');
  if (carriage_return != std::string_view::npos && (!ended || carriage_return + 1 != line.size())) {
    return "a carriage return alone, where lines end with LF or CR LF";
  }
  if (line.find(kUtf8Mark) != std::string_view::npos) {
    return "a byte-order mark past the start of the input";
  }
  return std::nullopt;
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

// Calls `take` with each line's text, trimmed, and its number, until it gives an error. Every
// line is checked as text first, blank lines and comments too.
template <typename Take>
std::optional<InputError> each_line(std::string_view text, Take take) {
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (const auto fault = line_fault(line, end != std::string_view::npos)) {
      return InputError{number, std::string(*fault)};
    }
    const std::string_view content = trimmed(line);
    if (content.empty()) {
      continue;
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

// The spans of a buffer are 32 bits wide, far more than any input that is read.
void check_span_room(std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) {
    diagnostics::panic(fmt::format("an input of {} bytes, beyond what its spans reach", size));
  }
}

TextSpan span_in(std::string_view buffer, std::string_view part) {
  return {static_cast<std::uint32_t>(part.data() - buffer.data()),
          static_cast<std::uint32_t>(part.size())};
}

// A list line's text without a comment: a "#" after a blank begins one.
std::string_view without_comment(std::string_view content) {
  for (std::size_t at = content.find('#'); at != std::string_view::npos;
       at = content.find('#', at + 1)) {
    if (at > 0 && (content[at - 1] == ' ' || content[at - 1] == '\t')) {
      return trimmed(content.substr(0, at));
    }
  }
  return content;
}

constexpr std::string_view kNotAnObject = R"(not a JSON object {"host": ..., "command": [...]})";
constexpr std::string_view kHostNotText = R"("host" is not a text)";
constexpr std::string_view kCommandNotTexts = R"("command" is not a list of texts)";
constexpr std::string_view kHostKey = "host";
constexpr std::string_view kCommandKey = "command";

// Where a plan line's reading stands: the value it expects next.
enum class Expect { kObject, kKey, kHost, kCommand, kArgument, kNothing };

// A plan line as nlohmann-json's SAX parser reads it: its host and arguments go into the plan's
// buffer of texts as they come, and the first value that leaves the line's shape ends the parse
// with what is wrong, so that nothing deeper is read, let alone built.
struct LineReader {
  std::string& texts;
  Expect expect = Expect::kObject;
  std::optional<TextSpan> host;
  std::optional<TextSpan> arguments;
  std::string error;

  bool refuse(std::string message) {
    error = std::move(message);
    return false;
  }

  // A value other than a text, or a list where none belongs: the shape's refusal where it
  // stands.
  bool refuse_value() {
    switch (expect) {
      case Expect::kHost:
        return refuse(std::string(kHostNotText));
      case Expect::kCommand:
      case Expect::kArgument:
        return refuse(std::string(kCommandNotTexts));
      default:
        return refuse(std::string(kNotAnObject));
    }
  }

  // Keeps a text, with a NUL after it for an argument.
  bool keep(const std::string& value) {
    if (value.find('\0') != std::string::npos) {
      return refuse("holds a NUL character, which no command line can");
    }
    texts += value;
    if (expect == Expect::kArgument) {
      texts += '\0';
    }
    return true;
  }

  bool null() { return refuse_value(); }
  bool boolean(bool /*value*/) { return refuse_value(); }
  bool number_integer(json::number_integer_t /*value*/) { return refuse_value(); }
  bool number_unsigned(json::number_unsigned_t /*value*/) { return refuse_value(); }
  bool number_float(json::number_float_t /*value*/, const json::string_t& /*text*/) {
    return refuse_value();
  }
  bool binary(json::binary_t& /*value*/) { return refuse_value(); }

  bool string(json::string_t& value) {
    if (expect == Expect::kHost) {
      const auto begin = static_cast<std::uint32_t>(texts.size());
      if (!keep(value)) {
        return false;
      }
      host = TextSpan{begin, static_cast<std::uint32_t>(value.size())};
      expect = Expect::kKey;
      return true;
    }
    if (expect == Expect::kArgument) {
      return keep(value);
    }
    return refuse_value();
  }

  bool start_object(std::size_t /*count*/) {
    if (expect != Expect::kObject) {
      return refuse_value();
    }
    expect = Expect::kKey;
    return true;
  }

  bool key(json::string_t& name) {
    const bool is_host = name == kHostKey;
    if (!is_host && name != kCommandKey) {
      return refuse(fmt::format("unknown key {}", quoted(name)));
    }
    if (is_host ? host.has_value() : arguments.has_value()) {
      return refuse(fmt::format("repeated key {}", quoted(name)));
    }
    expect = is_host ? Expect::kHost : Expect::kCommand;
    return true;
  }

  bool end_object() {
    if (!host) {
      return refuse(R"(no "host")");
    }
    if (!arguments) {
      return refuse(R"(no "command")");
    }
    expect = Expect::kNothing;
    return true;
  }

  bool start_array(std::size_t /*count*/) {
    if (expect != Expect::kCommand) {
      return refuse_value();
    }
    arguments = TextSpan{static_cast<std::uint32_t>(texts.size()), 0};
    expect = Expect::kArgument;
    return true;
  }

  bool end_array() {
    arguments->size = static_cast<std::uint32_t>(texts.size() - arguments->begin);
    expect = Expect::kKey;
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const json::exception& failure) {
    // The library's words, without its "[json.exception.parse_error.101] " tag and without the
    // line within the JSON text, which is one line of the plan.
    std::string_view what = failure.what();
    if (const std::size_t tag_end = what.find("] "); tag_end != std::string_view::npos) {
      what.remove_prefix(tag_end + 2);
    }
    constexpr std::string_view kAtLine = "parse error at line ";
    if (what.starts_with(kAtLine)) {
      what.remove_prefix(std::min(what.size(), what.find(", ") + 2));
      return refuse(fmt::format("not JSON at {}", what));
    }
    return refuse(fmt::format("not JSON {}", what));
  }

  // A key as the line gives it, in JSON's quotes and escapes.
  static std::string quoted(const std::string& name) {
    return json(name).dump(-1, ' ', false, json::error_handler_t::replace);
  }
};

// The plan line that `content` holds, its texts added to `texts`; or what is wrong with it.
std::variant<InputLine, std::string> plan_line(std::string_view content, std::string& texts) {
  LineReader reader{texts};
  if (!json::sax_parse(content.begin(), content.end(), &reader)) {
    return std::move(reader.error);
  }
  return InputLine{0, *reader.host, *reader.arguments};
}

}  // namespace

std::variant<std::string, InputError> input_text(std::string bytes) {
  if (std::string_view(bytes).starts_with(kUtf8Mark)) {
    bytes.erase(0, kUtf8Mark.size());
    return bytes;
  }
  const std::string_view view(bytes);
  const bool little = view.starts_with(kUtf16LittleMark);
  if (!little && !view.starts_with(kUtf16BigMark)) {
    return bytes;
  }
  return utf16_text(view.substr(kUtf16LittleMark.size()), !little);
}

std::string_view host_of(const InputLines& input, const InputLine& line) {
  return std::string_view(input.texts).substr(line.host.begin, line.host.size);
}

std::vector<std::string> arguments_of(const InputLines& input, const InputLine& line) {
  std::vector<std::string> arguments;
  std::string_view rest =
      std::string_view(input.texts).substr(line.arguments.begin, line.arguments.size);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    arguments.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  return arguments;
}

std::variant<InputLines, InputError> list_panels(std::string text) {
  check_span_room(text.size());
  InputLines input{std::move(text), {}};
  const std::string_view buffer(input.texts);
  auto error = each_line(
      buffer, [&](std::string_view content, std::size_t number) -> std::optional<InputError> {
        if (content.starts_with('#')) {
          return std::nullopt;
        }
        if (input.lines.size() == kMaxInputLines) {
          return too_many(number);
        }
        input.lines.push_back({number, span_in(buffer, without_comment(content)), {}});
        return std::nullopt;
      });
  if (error) {
    return std::move(*error);
  }
  return input;
}

std::variant<InputLines, InputError> plan_lines(std::string_view text) {
  check_span_room(text.size());
  InputLines input;
  // A plan's texts take no more room than the plan: reserved, the room is touched only as used.
  input.texts.reserve(text.size());
  auto error = each_line(
      text, [&](std::string_view content, std::size_t number) -> std::optional<InputError> {
        if (input.lines.size() == kMaxInputLines) {
          return too_many(number);
        }
        auto line = plan_line(content, input.texts);
        if (auto* message = std::get_if<std::string>(&line)) {
          return InputError{number, std::move(*message)};
        }
        input.lines.push_back(std::get<InputLine>(line));
        input.lines.back().number = number;
        return std::nullopt;
      });
  if (error) {
    return std::move(*error);
  }
  return input;
}

}  // namespace lumenfleet
