#include "panel_command.h"

#include "text/format.h"

#include "main.h"
#include "protocol/commands.h"
#include "protocol/frame.h"

namespace {

// The conversion's failures cannot arise after a parse of lumenctl's grammar: the parser refuses
// a run without a required positional argument or without a subcommand, fills --host from its
// default, accepts only the grammar's subcommands and handles `help` itself. They stay as the
// guard against a grammar and a conversion that drift apart.

LabelledFrame single_frame(std::uint8_t command, std::span<const std::uint8_t> data,
                           std::string label) {
  return {build_packet(command, 0, data), std::move(label)};
}

}  // namespace

std::string missing_value_message(std::string_view id) {
  return fmt::format("the following required argument was not provided: {}", id);
}

std::variant<PanelCommand, std::string> panel_command(const cli::Matches& top) {
  if (top.subcommand.empty()) {
    return std::string("a subcommand is required but one was not provided");
  }
  const cli::Matches& sub = top.subcommand.front();
  const std::string& name = top.subcommand_name;
  if (name == kWriteLineName) {
    const std::optional<std::uint8_t> index = sub.integer_of<std::uint8_t>(kIndexId);
    if (!index) {
      return missing_value_message(kIndexId);
    }
    const std::string* text = sub.value_of(kTextId);
    if (text == nullptr) {
      return missing_value_message(kTextId);
    }
    return WriteLine{*index, *text, {}};
  }
  if (name == kWriteLinesName) {
    return WriteLines{sub.values_of(kTextsId), {}};
  }
  if (name == kClearLinesName) {
    return ClearLines{};
  }
  if (name == kSetBrightnessName) {
    const std::optional<std::uint8_t> percent = sub.integer_of<std::uint8_t>(kPercentId);
    if (!percent) {
      return missing_value_message(kPercentId);
    }
    return SetBrightness{*percent, {}};
  }
  if (name == kDisplayOffName) {
    return DisplayOff{};
  }
  if (name == kDisplayOnName) {
    return DisplayOn{};
  }
  return fmt::format("the subcommand '{}' wasn't recognized", name);
}

std::variant<TextRun, LabelledFrame> command_frames(const PanelCommand& command) {
  if (const auto* write_line = std::get_if<WriteLine>(&command)) {
    return TextRun{write_line->index, {write_line->text}};
  }
  if (const auto* write_lines = std::get_if<WriteLines>(&command)) {
    return TextRun{kFirstVariable, write_lines->texts};
  }
  if (std::holds_alternative<ClearLines>(command)) {
    return TextRun{kFirstVariable, std::vector<std::string>(kBlankCount)};
  }
  if (const auto* brightness = std::get_if<SetBrightness>(&command)) {
    const std::uint8_t data[] = {brightness->percent, kBrightnessTrailer};
    return single_frame(kBrightnessCommand, data, "brightness");
  }
  if (std::holds_alternative<DisplayOff>(command)) {
    return single_frame(kDisplayCommand, kDisplayOffData, "display off");
  }
  return single_frame(kDisplayCommand, kDisplayOnData, "display on");
}
