#include "lumenfleet/panel_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumenfleet {

namespace {

// The hosts of a list, each with its line, written "line:host"; or "error line N: message".
std::vector<std::string> listed(std::string_view bytes) {
  auto text = input_text(std::string(bytes));
  if (const auto* error = std::get_if<InputError>(&text)) {
    return {"error" + (error->line == 0 ? std::string() : " line " + std::to_string(error->line)) +
            ": " + error->message};
  }
  auto panels = list_panels(std::get<std::string>(std::move(text)));
  if (const auto* error = std::get_if<InputError>(&panels)) {
    return {"error line " + std::to_string(error->line) + ": " + error->message};
  }
  const InputLines& input = std::get<InputLines>(panels);
  std::vector<std::string> out;
  for (const InputLine& line : input.lines) {
    EXPECT_TRUE(arguments_of(input, line).empty());
    out.push_back(std::to_string(line.number) + ":" + std::string(host_of(input, line)));
  }
  return out;
}

// UTF-16 of an ASCII text, little or big endian, after its byte-order mark.
std::string utf16(std::string_view text, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : text) {
    out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST(ListPanels, EachLineIsAHostTextAsItStands) {
  struct Case {
    std::string bytes;
    Lines hosts;
  };
  const Case cases[] = {
      {"", {}},
      {"\n\n  \t\n# a comment\n", {}},
      {"a:1\nb\n", {"1:a:1", "2:b"}},
      // Blanks around a text, a carriage return before the line end, a last line without one.
      {"  a:1 \t\r\n\r\n\tb:2\r\nc", {"1:a:1", "3:b:2", "4:c"}},
      // Quotes, backslashes and a "#" within the text are part of it: no shell reads the list.
      {"o'brien:\n\"quoted\n back\\slash:x \na#b\n",
       {"1:o'brien:", "2:\"quoted", "3:back\\slash:x", "4:a#b"}},
      {"  # indented comment\n[::1]:100\n", {"2:[::1]:100"}},
      // A "#" after a blank begins a comment.
      {"a:1  # where it hangs\nb:2\t#\r\nc#d # e # f\n# x #\n", {"1:a:1", "2:b:2", "3:c#d"}},
      // A byte-order mark, of UTF-8 or of UTF-16 as PowerShell 5 writes it.
      {"\xEF\xBB\xBF"
       "a:1\r\n",
       {"1:a:1"}},
      {utf16("a:1\r\n# c\r\nb:2\r\n", false), {"1:a:1", "3:b:2"}},
      {utf16("a:1\nb:2", true), {"1:a:1", "2:b:2"}},
      {"h\xC3\xA9:1\n", {"1:h\xC3\xA9:1"}},
      // Refused with the line they stand on.
      {"a\nb\xFF\n", {"error line 2: not valid UTF-8 text"}},
      {std::string("a\0:\01\0\n", 7),
       {"error line 1: holds a NUL character (UTF-16 without a "
        "byte-order mark?)"}},
      {utf16("a", false) + "x", {"error: UTF-16 with an odd number of bytes"}},
      // Faults of the file are refused with their line, blank lines and comments too.
      {"# \xC3\n", {"error line 1: not valid UTF-8 text"}},
      {"a:1\rb:2\r", {"error line 1: a carriage return alone, where lines end with LF or CR LF"}},
      {"a:1\nb:2\r", {"error line 2: a carriage return alone, where lines end with LF or CR LF"}},
      {"a:1\n# \r\r\n",
       {"error line 2: a carriage return alone, where lines end with LF or CR LF"}},
      {"a:1\r\n \xEF\xBB\xBF\r\n", {"error line 2: a byte-order mark past the start of the input"}},
      {"\xEF\xBB\xBF\xEF\xBB\xBF"
       "a:1\n",
       {"error line 1: a byte-order mark past the start of the input"}},
      {std::string("\xFE\xFF\x00\x0A\xFE\xFF", 6),
       {"error line 2: a byte-order mark past the start of the input"}},
      // UTF-16's pairs of surrogates, and a surrogate without its pair.
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), {"1:\xF0\x9F\x98\x80"}},
      {std::string("\xFF\xFE\x0A\x00\x3D\xD8\x0A\x00", 8),
       {"error line 2: not valid UTF-16 text: a surrogate without its pair"}},
      {std::string("\xFE\xFF\xDE\x00", 4),
       {"error line 1: not valid UTF-16 text: a surrogate without its pair"}},
      {std::string("\xFE\xFF\xD8\x3D", 4),
       {"error line 1: not valid UTF-16 text: a surrogate without its pair"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listed(c.bytes), c.hosts) << c.bytes;
  }
}

TEST(ListPanels, LongLinesAndManyLines) {
  const std::string long_host(100 * 1024, 'h');
  EXPECT_EQ(listed(long_host + "\n"), Lines{"1:" + long_host});

  std::string many;
  for (std::size_t i = 0; i < kMaxInputLines; ++i) {
    many += "p\n";
  }
  EXPECT_EQ(listed(many).size(), kMaxInputLines);
  EXPECT_EQ(listed(many + "# still fine\n").size(), kMaxInputLines);
  EXPECT_EQ(listed(many + "one more\n"), Lines{"error line " + std::to_string(kMaxInputLines + 1) +
                                               ": more than 100000 panels"});
}

// A plan's lines as "line host argument|argument|...", or "error line N: message".
std::vector<std::string> planned(std::string_view text) {
  auto lines = plan_lines(text);
  if (const auto* error = std::get_if<InputError>(&lines)) {
    return {"error line " + std::to_string(error->line) + ": " + error->message};
  }
  const InputLines& input = std::get<InputLines>(lines);
  std::vector<std::string> out;
  for (const InputLine& line : input.lines) {
    std::string row = std::to_string(line.number) + " " + std::string(host_of(input, line));
    const std::vector<std::string> arguments = arguments_of(input, line);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      row += (i == 0 ? " " : "|") + arguments[i];
    }
    out.push_back(row);
  }
  return out;
}

TEST(PlanLines, OneObjectALine) {
  struct Case {
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {R"({"host": "a:1", "command": ["write-lines", "Platform 1", "10:15"]})",
       {"1 a:1 write-lines|Platform 1|10:15"}},
      {"\r\n  \n{\"command\": [\"display-on\"], \"host\": \"o'brien\\\\x\"}\r\n",
       {"3 o'brien\\x display-on"}},
      {R"({"host": "a", "command": ["write-line", "1", "\"quoted\" \u010d"]})",
       {"1 a write-line|1|\"quoted\" \u010d"}},
      {R"({"host": "a", "command": []})", {"1 a"}},
      {"{\"host\": \"\", \"command\": [\"write-lines\", \"\", \"x\", \"\"]}\n"
       "{\"host\": \"b\", \"command\": [\"\"]}",
       {"1  write-lines||x|", "2 b "}},
      {"{\"host\": \"a\", \"command\": [\"display-on\"]}\nnot json\n",
       {"error line 2: not JSON at column 2: syntax error while parsing value - invalid literal; "
        "last read: 'no'"}},
      {R"({"host": "a", "command": ["display-on"]} {})",
       {"error line 1: not JSON at column 42: syntax error while parsing value - unexpected '{'; "
        "expected end of input"}},
      {R"(["a", "display-on"])",
       {R"(error line 1: not a JSON object {"host": ..., "command": [...]})"}},
      {R"({"host": "a"})", {R"(error line 1: no "command")"}},
      {R"({"command": ["display-on"]})", {R"(error line 1: no "host")"}},
      {R"({"host": 7, "command": ["display-on"]})", {R"(error line 1: "host" is not a text)"}},
      {R"({"host": "a", "command": "display-on"})",
       {R"(error line 1: "command" is not a list of texts)"}},
      {R"({"host": "a", "command": ["write-line", 1, "x"]})",
       {R"(error line 1: "command" is not a list of texts)"}},
      {R"({"host": "a", "comand": ["display-on"]})", {R"(error line 1: unknown key "comand")"}},
      {R"({"host": "a\u0000b", "command": ["display-on"]})",
       {"error line 1: holds a NUL character, which no command line can"}},
      {R"({"host": "a", "command": ["write-line", "1", "x\u0000"]})",
       {"error line 1: holds a NUL character, which no command line can"}},
      {R"({"host": "a", "host": "b", "command": []})", {R"(error line 1: repeated key "host")"}},
      {R"({"command": [], "host": "a", "command": ["display-on"]})",
       {R"(error line 1: repeated key "command")"}},
      // A value deeper than the shape is refused where it begins, the rest unread.
      {R"({"host": "a", "command": [["x"]]})",
       {R"(error line 1: "command" is not a list of texts)"}},
      {R"({"host": {"name": "a"}, "command": []})", {R"(error line 1: "host" is not a text)"}},
      {R"({"host": ["a"}})", {R"(error line 1: "host" is not a text)"}},
      {R"({"command": [{)", {R"(error line 1: "command" is not a list of texts)"}},
      {"{\"host\": \"a\", \"command\": []}\r\n[[[[",
       {R"(error line 2: not a JSON object {"host": ..., "command": [...]})"}},
      {"\"a\"", {R"(error line 1: not a JSON object {"host": ..., "command": [...]})"}},
      {"{\"host\": \"a\",\r\"command\": []}",
       {"error line 1: a carriage return alone, where lines end with LF or CR LF"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(planned(c.text), c.lines) << c.text;
  }
}

// Nothing deeper than a line's shape is read: a line of a million "[" is refused at once, as is
// one of a million "{" after the key of the host.
TEST(PlanLines, DepthIsRefusedWhereItBegins) {
  const std::string brackets(std::size_t{1} << 20, '[');
  EXPECT_EQ(planned(brackets),
            Lines{R"(error line 1: not a JSON object {"host": ..., "command": [...]})"});
  EXPECT_EQ(planned(R"({"host": )" + std::string(std::size_t{1} << 20, '{')),
            Lines{R"(error line 1: "host" is not a text)"});
}

}  // namespace

}  // namespace lumenfleet
