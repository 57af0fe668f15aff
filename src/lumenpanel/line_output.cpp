/*
 * Wraps text as informational items for standard output and supplies the queue's policy, with the
 * function that words the note on dropped lines.
 */
#include "lumenpanel/line_output.h"

#include "text/format.h"

#include <utility>

namespace lumenpanel {

namespace {

// A count of 1 gives "1 line dropped", 2 gives "2 lines dropped".
diagnostics::OutputItem dropped_lines_note(std::size_t dropped) {
  return output_line(
      fmt::format("lumenpanel: {} line{} dropped: standard output was not read in time\n", dropped,
                  dropped == 1 ? "" : "s"));
}

}  // namespace

diagnostics::OutputPolicy simulator_output_policy() {
  return {diagnostics::GiveWay::kOldestItems, kMaxWaitingBytes, dropped_lines_note};
}

diagnostics::OutputItem output_line(std::string line) {
  return {diagnostics::Destination::kStdout, diagnostics::Level::kInfo, std::move(line)};
}

}  // namespace lumenpanel
