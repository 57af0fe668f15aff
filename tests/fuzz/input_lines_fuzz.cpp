// lumenfleet's lists and plans: any bytes are read or refused, never past their text, and what
// is read keeps its promises: lines in order, each within the buffer of texts, a list's hosts
// trimmed and without a comment, a plan's texts without a NUL.
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_check.h"
#include "lumenfleet/panel_list.h"

namespace {

using lumenfleet::InputLine;
using lumenfleet::InputLines;

bool within(const InputLines& input, lumenfleet::TextSpan span) {
  return span.begin <= input.texts.size() && span.size <= input.texts.size() - span.begin;
}

void check_lines(const InputLines& input, bool plan) {
  FUZZ_CHECK(input.lines.size() <= lumenfleet::kMaxInputLines);
  std::size_t previous = 0;
  for (const InputLine& line : input.lines) {
    FUZZ_CHECK(line.number > previous);
    previous = line.number;
    FUZZ_CHECK(within(input, line.host) && within(input, line.arguments));
    const std::string_view host = host_of(input, line);
    FUZZ_CHECK(host.find('\0') == std::string_view::npos);
    if (plan) {
      for (const std::string& argument : lumenfleet::arguments_of(input, line)) {
        FUZZ_CHECK(argument.find('\0') == std::string::npos);
      }
      continue;
    }
    FUZZ_CHECK(line.arguments.size == 0);
    FUZZ_CHECK(!host.empty() && host.front() != '#');
    FUZZ_CHECK(host.find_first_of(" \t") != 0 && host.find_last_of(" \t") != host.size() - 1);
    FUZZ_CHECK(host.find(" #") == std::string_view::npos);
    FUZZ_CHECK(host.find("\t#") == std::string_view::npos);
    FUZZ_CHECK(host.find('\r') == std::string_view::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = lumenfleet::input_text(std::string(reinterpret_cast<const char*>(data), size));
  if (const auto* error = std::get_if<lumenfleet::InputError>(&text)) {
    FUZZ_CHECK(!error->message.empty());
    return 0;
  }
  const std::string& converted = std::get<std::string>(text);
  auto plan = lumenfleet::plan_lines(converted);
  if (const auto* lines = std::get_if<InputLines>(&plan)) {
    FUZZ_CHECK(lines->texts.size() <= converted.size());
    check_lines(*lines, true);
  } else {
    FUZZ_CHECK(std::get<lumenfleet::InputError>(plan).line > 0);
  }
  auto list = lumenfleet::list_panels(converted);
  if (const auto* lines = std::get_if<InputLines>(&list)) {
    check_lines(*lines, false);
  } else {
    FUZZ_CHECK(std::get<lumenfleet::InputError>(list).line > 0);
  }
  return 0;
}
