// Writes the C header that the benchmarks' C programs take the panel's frames from, so that they
// send and check the bytes the protocol library defines rather than a copy written out by hand:
// the delimiters and the escape of a frame, where a reply's command stands in its content, the
// reply command that acknowledges, and the acknowledgement frame a panel sends.
// Usage: frame_header FILE
#include <cstdint>
#include <cstdio>

#include "protocol/frame.h"
#include "protocol/request.h"

namespace {

void define_byte(std::FILE* out, const char* name, std::uint8_t value) {
  std::fprintf(out, "#define %s 0x%02X\n", name, value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: frame_header FILE\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out,
               "/* The panel's frames, written by frame_header from the protocol library. */\n");
  std::fprintf(out, "#pragma once\n");
  define_byte(out, "FRAME_START", protocol::kStartDelimiter);
  define_byte(out, "FRAME_END", protocol::kEndDelimiter);
  define_byte(out, "FRAME_ESCAPE", protocol::kEscapeByte);
  define_byte(out, "FRAME_ESCAPE_MASK", protocol::kEscapeMask);
  std::fprintf(out, "#define FRAME_COMMAND_OFFSET %zu\n", protocol::kCommandOffset);
  define_byte(out, "REPLY_ACK", protocol::ACK);
  std::fprintf(out, "static const unsigned char kAckFrame[] = {");
  const protocol::Bytes ack = protocol::build_reply(protocol::ACK, protocol::ReplyChecksum::kRight);
  for (std::size_t i = 0; i < ack.size(); ++i) {
    std::fprintf(out, "%s0x%02X", i == 0 ? "" : ", ", ack[i]);
  }
  std::fprintf(out, "};\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
