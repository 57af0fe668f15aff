#include "text_commands.h"

#include <fmt/format.h>

#include "diagnostics/log.h"
#include "link/exchange.h"
#include "platform/process.h"
#include "protocol/commands.h"
#include "protocol/cp1250.h"

namespace {

constexpr unsigned kLastVariable = 255;
/// Encoded texts longer than this draw a warning; the panel may reject them.
constexpr std::size_t kLongText = 32;
/// One frame carries at most this many text bytes: with the terminator, all the data it can.
constexpr std::size_t kMaxTextBytes = kMaxFrameData - 1;

}  // namespace

Bytes build_write_var_packet(std::uint8_t variable, std::span<const std::uint8_t> encoded) {
  Bytes data;
  data.reserve(encoded.size() + 1);
  data.assign(encoded.begin(), encoded.end());
  data.push_back(kTextTerminator);
  return build_packet(kWriteVariableCommand,
                      static_cast<std::uint16_t>(kVariableParameterBase + variable), data);
}

void write_lines(const PanelAddress& address, std::uint8_t start,
                 const std::vector<std::string>& texts) {
  if (texts.empty()) {
    return;
  }
  if (start + texts.size() - 1 > kLastVariable) {
    log_error("{} texts starting at variable {} run past variable {}", texts.size(), start,
              kLastVariable);
    end_process(kExitFailure);
  }

  std::vector<LabelledFrame> frames;
  frames.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto variable = static_cast<std::uint8_t>(start + i);
    const Bytes encoded = encode_cp1250(texts[i]);
    if (encoded.size() > kLongText) {
      log_warn("variable {}: text length {} exceeds {} bytes, panel may reject it", variable,
               encoded.size(), kLongText);
    }
    if (encoded.size() > kMaxTextBytes) {
      log_error("variable {}: text length {} exceeds {} bytes, too long for one frame", variable,
                encoded.size(), kMaxTextBytes);
      end_process(kExitFailure);
    }
    frames.push_back(
        {build_write_var_packet(variable, encoded), fmt::format("variable {}", variable)});
  }
  run_frames(address, frames);
}
