#include "lumenfleet/panel_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumenfleet {

namespace {

// The hosts of a list, each with its line, written "line:host"; or "error line N: message".
std::vector<std::string> listed(std::string_view bytes) {
  auto text = input_text(bytes);
  if (const auto* error = std::get_if<InputError>(&text)) {
    return {"error: " + error->message};
  }
  auto panels = list_panels(std::get<std::string>(text));
  if (const auto* error = std::get_if<InputError>(&panels)) {
    return {"error line " + std::to_string(error->line) + ": " + error->message};
  }
  std::vector<std::string> out;
  for (const ListedPanel& panel : std::get<std::vector<ListedPanel>>(panels)) {
    out.push_back(std::to_string(panel.line) + ":" + panel.host);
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
      // Quotes, backslashes and a "#" after the text are part of it: no shell reads the list.
      {"o'brien:\n\"quoted\n back\\slash:x \nhost # not a comment\n",
       {"1:o'brien:", "2:\"quoted", "3:back\\slash:x", "4:host # not a comment"}},
      {"  # indented comment\n[::1]:100\n", {"2:[::1]:100"}},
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
      // An unpaired surrogate is no text.
      {std::string("\xFF\xFE\x00\xD8\x0A\x00", 6), {"error line 1: not valid UTF-8 text"}},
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
  std::vector<std::string> out;
  for (const PlanLine& line : std::get<std::vector<PlanLine>>(lines)) {
    std::string row = std::to_string(line.line) + " " + line.host;
    for (std::size_t i = 0; i < line.command.size(); ++i) {
      row += (i == 0 ? " " : "|") + line.command[i];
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(planned(c.text), c.lines) << c.text;
  }
}

}  // namespace

}  // namespace lumenfleet
