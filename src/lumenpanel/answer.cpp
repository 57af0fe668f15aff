/*
 * Decodes a request, decides its effect, picks the reply command, and only then changes the
 * panel's state, so that the state, the explanation and the reply all follow from one decision.
 */
#include "lumenpanel/answer.h"

#include "protocol/request.h"

namespace lumenpanel {

std::uint8_t reply_command_for(const std::optional<Effect>& effect,
                               const PanelBehaviour& behaviour) {
  return effect && carries_out(*effect) ? behaviour.reply_command : protocol::kRefusal;
}

std::optional<protocol::Bytes> reply_frame(std::uint8_t reply_command,
                                           const PanelBehaviour& behaviour) {
  // Silence wins over truncation, and truncation over a wrong checksum, when several modes are
  // set.
  if (behaviour.silent) {
    return std::nullopt;
  }
  if (behaviour.truncate) {
    return protocol::build_cut_reply();
  }
  return protocol::build_reply(reply_command, behaviour.garble ? protocol::ReplyChecksum::kWrong
                                                               : protocol::ReplyChecksum::kRight);
}

RequestOutcome handle_request(PanelState& state, std::span<const std::uint8_t> frame,
                              const PanelBehaviour& behaviour) {
  const protocol::DecodedRequest decoded = protocol::decode_request(frame);
  std::optional<Effect> effect;
  if (decoded.fault.empty()) {
    effect = decide(*decoded.fields);
  }
  const std::uint8_t reply_command = reply_command_for(effect, behaviour);
  // A provisional verdict, raised to applied only below. A request that could be carried out but
  // is answered with something other than ACK adds to the count, yet stays refused and leaves the
  // rest uncommitted.
  state.last_request = effect ? RequestVerdict::kRefused : RequestVerdict::kInvalid;
  if (effect && carries_out(*effect)) {
    ++state.requests;
    if (reply_command == protocol::ACK) {
      commit(state, *effect);
      state.last_request = RequestVerdict::kApplied;
    }
  }
  return {explain(decoded, effect, reply_command, behaviour),
          reply_frame(reply_command, behaviour)};
}

}  // namespace lumenpanel
