/*
 * The first line into an empty batch starts the timer, whose handler passes on whatever has
 * gathered by then.
 */
#include "lumenpanel/line_batch.h"

#include "lumenpanel/line_output.h"

namespace lumenpanel {

void batch_line(LineBatch& batch, std::string line) {
  if (batch.lines.empty()) {
    batch.due.expires_after(kBatchTime);
    batch.due.async_wait([&batch](boost::system::error_code error) {
      if (!error) {
        hand_over(batch);
      }
    });
  }
  batch.lines.push_back(output_line(std::move(line)));
}

void hand_over(LineBatch& batch) {
  if (!batch.lines.empty()) {
    diagnostics::emit_all(*batch.output, std::move(batch.lines));
    // Leaves the moved-from vector surely empty, so the next line sets the timer again.
    batch.lines.clear();
  }
}

}  // namespace lumenpanel
