#include "lumenpanel/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "text/utf8.h"

namespace lumenpanel {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The escape of a byte that a JSON string cannot hold as it is, written to `out`.
void append_escape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      constexpr std::string_view kDigits = "0123456789abcdef";
      const std::array<char, 6> escape = {
          '\\', 'u', '0', '0', kDigits[byte >> 4], kDigits[byte & 0x0F]};
      out.append(escape.data(), escape.size());
      return;
    }
  }
}

// Whether a byte goes into a JSON string as it is: printable ASCII other than the quote and the
// backslash. Those of UTF-8 sequences go as they are too, once their sequence is found well formed.
constexpr bool plain(unsigned char byte) {
  return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

constexpr std::uint64_t kEachByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// Whether any of the eight bytes of `word` is other than plain, found with a few operations on
// the word as a whole; texts are mostly plain, and each word of them is then copied at once.
constexpr bool any_not_plain(std::uint64_t word) {
  const std::uint64_t quote = word ^ (kEachByte * '"');
  const std::uint64_t backslash = word ^ (kEachByte * '\\');
  // A byte below 0x20, or zero after the XOR, borrows into its high bit; ~word leaves out the
  // bytes whose own high bit is set, which `word` itself then brings in.
  const std::uint64_t below_space = (word - kEachByte * 0x20) & ~word;
  const std::uint64_t found =
      below_space | ((quote - kEachByte) & ~quote) | ((backslash - kEachByte) & ~backslash) | word;
  return (found & kHighBits) != 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  // Runs of bytes that go as they are are copied whole; `run` is where the current one began.
  std::size_t run = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    if (std::uint64_t word = 0; text.size() - at >= sizeof word) {
      std::memcpy(&word, text.data() + at, sizeof word);
      if (!any_not_plain(word)) {
        at += sizeof word;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    if (plain(byte)) {
      ++at;
      continue;
    }
    if (byte >= 0x80) {
      if (const std::size_t length = text::utf8_decode(text, at).length; length > 0) {
        at += length;
        continue;
      }
    }
    out.append(text.data() + run, at - run);
    if (byte >= 0x80) {
      out += kReplacement;
      at += text::utf8_ill_formed_length(text, at);
    } else {
      append_escape(out, byte);
      ++at;
    }
    run = at;
  }
  out.append(text.data() + run, at - run);
  out += '"';
}

void append_json_number(std::string& out, std::uint64_t value) {
  std::array<char, 20> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void append_json_bool(std::string& out, bool value) {
  out += value ? "true" : "false";
}

void append_json_null(std::string& out) {
  out += "null";
}

JsonObject::JsonObject(std::string& text, const JsonStyle& separators)
    : out(text), style(separators) {
  out += '{';
}

void JsonObject::key(std::string_view name) {
  // The separator, the quoted name and the colon go in one append: a panel's lines are mostly
  // these and their texts.
  std::array<char, 64> piece{};
  const std::string_view comma = empty ? std::string_view{} : style.comma;
  if (comma.size() + name.size() + style.colon.size() + 2 > piece.size()) {
    out += comma;
    out += '"';
    out += name;
    out += '"';
    out += style.colon;
  } else {
    char* end = std::copy(comma.begin(), comma.end(), piece.data());
    *end++ = '"';
    end = std::copy(name.begin(), name.end(), end);
    *end++ = '"';
    end = std::copy(style.colon.begin(), style.colon.end(), end);
    out.append(piece.data(), static_cast<std::size_t>(end - piece.data()));
  }
  empty = false;
}

void JsonObject::close() {
  out += '}';
}

JsonArray::JsonArray(std::string& text, const JsonStyle& separators)
    : out(text), style(separators) {
  out += '[';
}

void JsonArray::next() {
  if (!empty) {
    out += style.comma;
  }
  empty = false;
}

void JsonArray::close() {
  out += ']';
}

}  // namespace lumenpanel
