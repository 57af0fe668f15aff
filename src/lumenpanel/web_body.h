// What follows an answer's header on the wire, made a batch at a time as the socket drains: a
// fixed body whole, /state.json a batch of panels at a time (in chunks when the answer is
// chunked, the last chunk after its closing; as it is up to the connection's end otherwise), and
// nothing after the header of an answer to HEAD.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumenpanel/panel.h"
#include "lumenpanel/state_parts.h"
#include "lumenpanel/web_respond.h"

namespace lumenpanel {

/// /state.json is made in batches of panels, each begun while the batch is under this size and
/// written whole: the session holds one batch at a time, at most this and the largest panel.
inline constexpr std::size_t kStateBatchBytes = std::size_t{64} * 1024;

/// Where the writing of an answer's body has got to.
struct BodyWriter {
  /// How the body is written; kEvents has no body here, as the stream writes its own.
  AnswerBody body = AnswerBody::kNone;
  /// Whether /state.json goes in chunks.
  bool chunked = false;
  /// A fixed body, which goes in one piece.
  std::span<const char> fixed;
  /// The next part of /state.json: 0 its opening, then each panel, then its closing.
  std::size_t next_part = 0;
  /// Whether everything has been given.
  bool done = false;
  /// The batch being written.
  std::string batch;
};

/// The writer of an answer's body.
BodyWriter body_writer(const ViewAnswer& answer);

/// The next bytes of the body, with `panels` as they are now and the parts of /state.json kept
/// in `parts`; empty once the body is complete. They stay valid until the next call.
std::string_view next_body_bytes(BodyWriter& writer, const std::vector<Panel>& panels,
                                 StateParts& parts);

}  // namespace lumenpanel
