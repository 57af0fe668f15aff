// lumenctl's own grammar under arbitrary arguments: every outcome is a parse, a help or version
// text on standard output, or a usage error on standard error.
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "fuzz_check.h"
#include "main.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Arguments are separated by NUL bytes, as they would be in memory.
  std::vector<std::string> args;
  std::string current;
  for (std::size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (size > 0) {
    args.push_back(std::move(current));
  }
  const cli::CommandDef definition = lumenctl::lumenctl_grammar();
  auto parsed = cli::parse_command_line(definition, args);
  if (const auto* stop = std::get_if<cli::ParseStop>(&parsed)) {
    const cli::StopOutput output = cli::render_stop(*stop, "lumenctl");
    const cli::StopOutput* exit = &output;
    FUZZ_CHECK(exit->status == 0 || exit->status == 2);
    FUZZ_CHECK(exit->to_stderr == (exit->status == 2));
    if (exit->status == 2 && !args.empty()) {
      FUZZ_CHECK(exit->text.starts_with("error: "));
      FUZZ_CHECK(exit->text.ends_with("For more information, try '--help'.\n"));
    }
    return 0;
  }
  // A parse that gets through holds everything the conversion to Cli requires.
  const cli::Matches& matches = std::get<cli::Matches>(parsed);
  FUZZ_CHECK(matches.value_of(lumenctl::kHostId) != nullptr);
  FUZZ_CHECK(matches.subcommand.size() == 1);
  const cli::Matches& sub = matches.subcommand.front();
  const std::string& name = matches.subcommand_name;
  if (name == lumenctl::kWriteLineName) {
    const std::optional<int> index = sub.integer_of<int>(lumenctl::kIndexId);
    FUZZ_CHECK(index && *index >= 1 && *index <= 255 && sub.value_of(lumenctl::kTextId) != nullptr);
  } else if (name == lumenctl::kSetBrightnessName) {
    const std::optional<int> percent = sub.integer_of<int>(lumenctl::kPercentId);
    FUZZ_CHECK(percent && *percent >= 0 && *percent <= 100);
  } else if (name == lumenctl::kWriteLinesName) {
    FUZZ_CHECK(!sub.values_of(lumenctl::kTextsId).empty());
  }
  return 0;
}
