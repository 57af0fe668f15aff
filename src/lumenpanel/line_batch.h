// The lines that the panels' events print, gathered on the event loop for a few milliseconds and
// handed to the output together: the output's thread is woken once for them all, not once a
// line, which under load cost more than the rest of a request's answer.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/output_writer.h"
#include "lumenpanel/event_loop.h"

namespace lumenpanel {

/// How long a line may wait on the loop for others to go with it.
inline constexpr std::chrono::milliseconds kBatchTime{5};

/// The lines gathered, where they go, and the timer that hands them over.
struct LineBatch {
  LineBatch(asio::io_context& loop, std::shared_ptr<diagnostics::OutputWriter> writer)
      : output(std::move(writer)), due(loop) {}

  std::shared_ptr<diagnostics::OutputWriter> output;
  std::vector<diagnostics::OutputItem> lines;
  asio::steady_timer due;
};

/// Adds a line, which ends in a newline; the first of a batch has the batch handed over
/// kBatchTime later. The batch must outlive the loop's run.
void batch_line(LineBatch& batch, std::string line);

/// Hands the lines gathered to the output now, as at the end of the loop's run.
void hand_over(LineBatch& batch);

}  // namespace lumenpanel
