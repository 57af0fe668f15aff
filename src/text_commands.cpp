/*
 * Turns a run of texts into write-variable frames and sends them. Planning comes first and touches
 * neither the log nor the network: it encodes each text, collects warnings and gives either all
 * the frames or one refusal. The sending function then logs the warnings, and only a fully planned
 * run reaches the panel, so a refused run writes no variable at all.
 */
#include "text_commands.h"

#include "text/format.h"

#include <algorithm>

#include "diagnostics/log.h"
#include "link/exchange.h"
#include "platform/process.h"
#include "protocol/commands.h"
#include "protocol/cp1250.h"

namespace lumenctl {

protocol::Bytes build_write_var_packet(std::uint8_t variable,
                                       std::span<const std::uint8_t> encoded) {
  // The buffer is one byte longer than the text and filled with the terminator, so the copy leaves
  // the last byte as the terminator.
  protocol::Bytes data(encoded.size() + 1, protocol::kTextTerminator);
  std::copy(encoded.begin(), encoded.end(), data.begin());
  return protocol::build_packet(
      protocol::kWriteVariableCommand,
      static_cast<std::uint16_t>(protocol::kVariableParameterBase + variable), data);
}

std::string warning_message(const TextWarning& warning) {
  if (warning.kind == TextWarning::Kind::kReplaced) {
    return protocol::replacement_message(warning.text);
  }
  return fmt::format("variable {}: text length {} exceeds {} bytes, panel may reject it",
                     warning.variable, warning.length, kLongText);
}

std::variant<TextFrames, TextRefusal> text_frames(std::uint8_t start,
                                                  const std::vector<std::string>& texts) {
  TextFrames run;
  if (texts.empty()) {
    return run;
  }
  // The empty run has returned above, so the subtraction cannot wrap. Six texts from variable 250
  // end at 255 and pass; seven would reach 256 and are refused. This also keeps the narrowing cast
  // in the loop lossless.
  if (start + texts.size() - 1 > kLastVariable) {
    return TextRefusal{{},
                       fmt::format("{} texts starting at variable {} run past variable {}",
                                   texts.size(), start, kLastVariable)};
  }
  run.frames.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto variable = static_cast<std::uint8_t>(start + i);
    const protocol::Cp1250Text encoded = protocol::cp1250_text(texts[i]);
    if (encoded.replaced) {
      run.warnings.push_back({TextWarning::Kind::kReplaced, variable, texts[i]});
    }
    if (encoded.bytes.size() > kLongText) {
      run.warnings.push_back({TextWarning::Kind::kLong, variable, {}, encoded.bytes.size()});
    }
    // Lengths are those of the encoded bytes, not of the UTF-8 given. The warnings gathered so
    // far, this text's own included, move into the refusal, while the frames already built are
    // dropped.
    if (encoded.bytes.size() > kMaxTextBytes) {
      return TextRefusal{
          std::move(run.warnings),
          fmt::format("variable {}: text length {} exceeds {} bytes, too long for one frame",
                      variable, encoded.bytes.size(), kMaxTextBytes)};
    }
    run.frames.push_back(
        {build_write_var_packet(variable, encoded.bytes), fmt::format("variable {}", variable)});
  }
  return run;
}

void log_warnings(const std::vector<TextWarning>& warnings) {
  // Checked before the loop because building a message formats text and searches again for
  // replaced characters, which is wasted when warnings are off.
  if (!diagnostics::log_enabled(diagnostics::Level::kWarn)) {
    return;
  }
  for (const TextWarning& warning : warnings) {
    diagnostics::log_warn("{}", warning_message(warning));
  }
}

void write_lines(const net::PanelAddress& address, std::uint8_t start,
                 const std::vector<std::string>& texts) {
  if (texts.empty()) {
    return;
  }
  auto planned = text_frames(start, texts);
  if (const auto* refusal = std::get_if<TextRefusal>(&planned)) {
    log_warnings(refusal->warnings);
    diagnostics::log_error("{}", refusal->message);
    // The process has to end here: the std::get below would throw if the variant still held a
    // refusal.
    platform::end_process(platform::kExitFailure);
  }
  const TextFrames& run = std::get<TextFrames>(planned);
  log_warnings(run.warnings);
  net::run_frames(address, run.frames);
}

}  // namespace lumenctl
