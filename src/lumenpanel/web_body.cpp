#include "lumenpanel/web_body.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "lumenpanel/web_json.h"

namespace lumenpanel {

namespace {

/// The chunk that ends a chunked body, with no trailer.
constexpr std::string_view kLastChunk = "0\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";
/// Room before a batch for its chunk's size line: up to 16 hexadecimal digits and a line end.
constexpr std::size_t kChunkRoom = 2 * sizeof(std::size_t) + kLineEnd.size();

// Appends part `part` of /state.json: 0 its opening, then each panel, then its closing.
void append_state(std::string& out, const std::vector<Panel>& panels, StateParts& parts,
                  std::size_t part) {
  if (part == 0) {
    out += kStateOpening;
  } else if (part <= panels.size()) {
    append_kept_state_part(out, parts, panels, part - 1);
  } else {
    out += kStateClosing;
  }
}

// The batch as a chunk, the last chunk after it when it ends the body: its size line is written
// into the room left before it, so the batch is not copied.
std::string_view as_chunk(std::string& batch, bool last) {
  const std::size_t size = batch.size() - kChunkRoom;
  std::array<char, kChunkRoom> line{};
  char* end = std::to_chars(line.data(), line.data() + line.size(), size, 16).ptr;
  end = std::copy(kLineEnd.begin(), kLineEnd.end(), end);
  const auto length = static_cast<std::size_t>(end - line.data());
  const std::size_t start = kChunkRoom - length;
  batch.replace(start, length, line.data(), length);
  batch += kLineEnd;
  if (last) {
    batch += kLastChunk;
  }
  return std::string_view(batch).substr(start);
}

std::string_view next_state_batch(BodyWriter& writer, const std::vector<Panel>& panels,
                                  StateParts& parts) {
  const std::size_t room = writer.chunked ? kChunkRoom : 0;
  const std::size_t closing = panels.size() + 1;
  writer.batch.assign(room, ' ');
  while (writer.next_part <= closing && writer.batch.size() - room < kStateBatchBytes) {
    append_state(writer.batch, panels, parts, writer.next_part++);
  }
  writer.done = writer.next_part > closing;
  return writer.chunked ? as_chunk(writer.batch, writer.done) : std::string_view(writer.batch);
}

}  // namespace

BodyWriter body_writer(const ViewAnswer& answer) {
  return {.body = answer.body,
          .chunked = answer.response.chunked(),
          .fixed =
              answer.body == AnswerBody::kFixed ? answer.response.body() : std::span<const char>{}};
}

std::string_view next_body_bytes(BodyWriter& writer, const std::vector<Panel>& panels,
                                 StateParts& parts) {
  if (writer.done) {
    return {};
  }
  switch (writer.body) {
    case AnswerBody::kState:
      return next_state_batch(writer, panels, parts);
    case AnswerBody::kFixed:
      writer.done = true;
      return {writer.fixed.data(), writer.fixed.size()};
    case AnswerBody::kNone:
    case AnswerBody::kEvents:
      break;
  }
  writer.done = true;
  return {};
}

}  // namespace lumenpanel
