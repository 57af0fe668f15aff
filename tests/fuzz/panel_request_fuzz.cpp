// Requests as a hostile client may send them to the simulator: each is handled, explained and
// written as a line and as the view's JSON, under each way of answering.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "lumenpanel/explain.h"
#include "lumenpanel/answer.h"
#include "lumenpanel/web_json.h"
#include "protocol/request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  // Every byte that arrived is in the explanation, an escape pair as one entry.
  std::size_t arrived = 0;
  for (const FrameByte& byte : decode_request(input).bytes) {
    arrived += byte.escaped ? 2 : 1;
  }
  FUZZ_CHECK(arrived == size);

  for (const bool silent : {false, true}) {
    for (const bool garble : {false, true}) {
      std::vector<Panel> panels(1);
      panels[0].behaviour.silent = silent;
      panels[0].behaviour.garble = garble;
      RequestOutcome outcome = handle_request(panels[0].state, input, panels[0].behaviour);
      FUZZ_CHECK(outcome.reply.has_value() != silent);
      if (outcome.reply) {
        const std::optional<Bytes> reply = decode_frame(*outcome.reply);
        FUZZ_CHECK(reply && reply->size() >= 3);
      }
      FUZZ_CHECK(!explanation_line(outcome.explanation).empty());
      const PanelEvent event{.panel = 0, .explanation = std::move(outcome.explanation)};
      // JSON strings hold no raw control characters: one event is one line of the stream.
      for (const std::string& json : {event_json(panels, event), state_json(panels)}) {
        FUZZ_CHECK(std::none_of(json.begin(), json.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x20; }));
      }
    }
  }
  return 0;
}
