/*
 * Builds one log line in the caller's buffer: time, level, target and message, closed by a line
 * feed. Styling wraps the pieces before the message in terminal sequences when asked for; without
 * it the visible text is the same. Certain control characters in the message become visible
 * escapes.
 */
#include "diagnostics/log_line.h"

#include "text/format.h"

#include <iterator>

#include "text/escape.h"

namespace diagnostics {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr int kDim = 2;

int level_colour(Level level) {
  switch (level) {
    case Level::kTrace:
      return 35;
    case Level::kDebug:
      return 34;
    case Level::kInfo:
      return 32;
    case Level::kWarn:
      return 33;
    case Level::kError:
    case Level::kOff:
      break;
  }
  return 31;
}

void open_style(std::string& out, int sgr, bool styled) {
  if (styled) {
    fmt::format_to(std::back_inserter(out), "\x1b[{}m", sgr);
  }
}

void close_style(std::string& out, bool styled) {
  if (styled) {
    out += kReset;
  }
}

void append_piece(std::string& out, std::string_view text, int sgr, bool styled) {
  open_style(out, sgr, styled);
  out += text;
  close_style(out, styled);
}

void append_timestamp(std::string& out, const std::optional<platform::LocalTime>& time) {
  if (!time) {
    out += "<unknown time>";
    return;
  }
  // Zero padding keeps the fields' width steady: 1500 microseconds print as ".001500".
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:06}", time->year,
                 time->month, time->day, time->hour, time->minute, time->second, time->microsecond);
}

}  // namespace

std::string_view level_label(Level level) {
  switch (level) {
    case Level::kTrace:
      return "TRACE";
    case Level::kDebug:
      return "DEBUG";
    // The leading space pads the label to five characters, so the text after it lines up.
    case Level::kInfo:
      return " INFO";
    case Level::kWarn:
      return " WARN";
    case Level::kError:
    case Level::kOff:
      break;
  }
  return "ERROR";
}

void append_escaped(std::string& out, std::string_view message) {
  for (std::size_t i = 0; i < message.size(); ++i) {
    const auto byte = static_cast<unsigned char>(message[i]);
    if (byte == 0x07 || byte == 0x08 || byte == 0x0C || byte == 0x1B || byte == 0x7F) {
      text::append_byte_escape(out, byte);
    } else if (byte == 0xC2 && i + 1 < message.size() &&
               static_cast<unsigned char>(message[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(message[i + 1]) <= 0x9F) {
      // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}",
                     static_cast<unsigned char>(message[i + 1]));
      ++i;
    } else {
      out += message[i];
    }
  }
}

void format_line(std::string& out, const std::optional<platform::LocalTime>& time, Level level,
                 std::string_view target, std::string_view message, bool styled) {
  // Clearing first lets a caller reuse one buffer for many lines, and means that neither `target`
  // nor `message` may point into `out`.
  out.clear();
  open_style(out, kDim, styled);
  append_timestamp(out, time);
  close_style(out, styled);
  out += ' ';
  append_piece(out, level_label(level), level_colour(level), styled);
  out += ' ';
  append_piece(out, target, kDim, styled);
  append_piece(out, ":", kDim, styled);
  out += ' ';
  // Only the message is escaped, since escaping the finished line would also break the styling
  // sequences.
  append_escaped(out, message);
  out += '\n';
}

}  // namespace diagnostics
