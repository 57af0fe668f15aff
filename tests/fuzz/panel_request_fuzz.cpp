// Requests as a hostile client may send them to the simulator: each is taken apart once,
// handled, explained and written as a line and as the view's JSON, under each way of answering.
#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "lumenpanel/answer.h"
#include "lumenpanel/explain.h"
#include "lumenpanel/state_parts.h"
#include "lumenpanel/web_json.h"
#include "protocol/request.h"

namespace {

std::size_t arrived_size(const std::vector<protocol::FrameByte>& bytes) {
  std::size_t arrived = 0;
  for (const protocol::FrameByte& byte : bytes) {
    arrived += byte.escaped ? 2 : 1;
  }
  return arrived;
}

// One line of the event stream: valid JSON with no raw control character.
void check_json(const std::string& text) {
  FUZZ_CHECK(std::none_of(text.begin(), text.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x20; }));
  FUZZ_CHECK(!nlohmann::json::parse(text, nullptr, false).is_discarded());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  // Every byte that arrived is in the decoded request, an escape pair as one entry.
  const protocol::DecodedRequest decoded = protocol::decode_request(input);
  FUZZ_CHECK(arrived_size(decoded.bytes) == size);
  FUZZ_CHECK(decoded.fields.has_value() == decoded.checksum.has_value());

  for (const bool silent : {false, true}) {
    for (const bool garble : {false, true}) {
      for (const bool truncate : {false, true}) {
        std::vector<lumenpanel::Panel> panels(1);
        panels[0].behaviour.silent = silent;
        panels[0].behaviour.garble = garble;
        panels[0].behaviour.truncate = truncate;
        lumenpanel::RequestOutcome outcome =
            lumenpanel::handle_request(panels[0].state, input, panels[0].behaviour);
        FUZZ_CHECK(outcome.reply.has_value() != silent);
        if (outcome.reply) {
          // A frame always; one that holds a reply command unless it is cut short on purpose.
          const std::optional<protocol::Bytes> reply = protocol::decode_frame(*outcome.reply);
          FUZZ_CHECK(reply && (truncate ? reply->size() == 2 : reply->size() >= 3));
        }
        // The explanation lists a screenful at most and counts the rest.
        const lumenpanel::Explanation& explanation = outcome.explanation;
        FUZZ_CHECK(explanation.bytes.size() <= lumenpanel::kExplainedBytes);
        FUZZ_CHECK(arrived_size(explanation.bytes) + explanation.unexplained == size);
        FUZZ_CHECK(explanation.line == lumenpanel::explanation_line(explanation));
        FUZZ_CHECK(explanation.valid == (panels[0].state.requests == 1));
        const lumenpanel::PanelEvent event{.panel = 0,
                                           .explanation = std::move(outcome.explanation)};
        check_json(lumenpanel::event_json(panels, event));
        check_json(lumenpanel::panel_message_json(0, panels[0]));
        // /state.json whole, its panel made afresh and again from what was kept of it.
        std::string state(lumenpanel::kStateOpening);
        lumenpanel::append_state_part(state, panels, 0);
        state += lumenpanel::kStateClosing;
        FUZZ_CHECK(!nlohmann::json::parse(state, nullptr, false).is_discarded());
        lumenpanel::StateParts parts;
        for (int pass = 0; pass < 2; ++pass) {
          std::string kept(lumenpanel::kStateOpening);
          lumenpanel::append_kept_state_part(kept, parts, panels, 0);
          FUZZ_CHECK(kept + std::string(lumenpanel::kStateClosing) == state);
        }
      }
    }
  }
  return 0;
}
