// The panel's frame format: building request frames and decoding replies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace protocol {

/// A frame or frame content as bytes.
using Bytes = std::vector<std::uint8_t>;

/// First byte of every frame.
inline constexpr std::uint8_t kStartDelimiter = 0xC0;
/// Last byte of every frame.
inline constexpr std::uint8_t kEndDelimiter = 0xC1;
/// First byte of an escape pair.
inline constexpr std::uint8_t kEscapeByte = 0x1B;
/// Combined by exclusive or with the byte that an escape pair stands for.
inline constexpr std::uint8_t kEscapeMask = 0x20;
/// First content byte of every request.
inline constexpr std::uint8_t kContentLead = 0x01;
/// Second content byte of every request, and the first byte of its body.
inline constexpr std::uint8_t kBodyLead = 0x80;
/// The reply command that acknowledges a request.
inline constexpr std::uint8_t ACK = 0x08;
/// The reply command of a panel that refuses a request it cannot parse or carry out.
inline constexpr std::uint8_t kRefusal = 0x15;
/// The most data one frame can describe with its one-byte data length.
inline constexpr std::size_t kMaxFrameData = 255;

// The content of a request, between the delimiters and before escaping:
//   lead 01 | body lead 80, command, parameter (high, low), data length, data | checksum (2)
// The body runs from the body lead byte to the end of the data; the checksum, high byte first,
// is the sum of the body's bytes modulo 65536. A reply has the same layout, of which only its
// command, the reply command, means anything.

/// Offset of the content lead byte.
inline constexpr std::size_t kLeadOffset = 0;
/// Offset of the body, which begins with the body lead byte.
inline constexpr std::size_t kBodyOffset = 1;
/// Offset of the command; in a reply, of the reply command.
inline constexpr std::size_t kCommandOffset = 2;
/// Offset of the parameter's high byte; its low byte follows.
inline constexpr std::size_t kParameterOffset = 3;
/// Offset of the data length byte: the number of data bytes modulo 256.
inline constexpr std::size_t kDataLengthOffset = 5;
/// Offset of the data.
inline constexpr std::size_t kDataOffset = 6;
/// The checksum's bytes, after the data.
inline constexpr std::size_t kChecksumBytes = 2;
/// Content bytes besides the data: lead, body lead, command, parameter, length, checksum.
inline constexpr std::size_t kContentOverhead = kDataOffset + kChecksumBytes;

/// The checksum that a complete content of at least kContentOverhead bytes should end with: the
/// sum of its body's bytes (all but the lead byte and the checksum), modulo 65536.
std::uint16_t content_checksum(std::span<const std::uint8_t> content);

/// The checksum that a content of at least kContentOverhead bytes states in its last two bytes.
std::uint16_t stated_checksum(std::span<const std::uint8_t> content);

/// Fills `content`, which holds kContentOverhead bytes more than `data`, with the content of a
/// frame for a command, a parameter and `data`: the fields, the data and the checksum.
void fill_content(std::span<std::uint8_t> content, std::uint8_t command, std::uint16_t parameter,
                  std::span<const std::uint8_t> data);

/// The frame that carries `content`: the start delimiter, the content escaped, the end delimiter.
Bytes frame_of_content(std::span<const std::uint8_t> content);

/// The complete request frame for a command, a parameter and at most 255 data bytes;
/// more data is a broken invariant and panics.
Bytes build_packet(std::uint8_t command, std::uint16_t parameter,
                   std::span<const std::uint8_t> data);

/// Where the first frame in some received bytes stands: its start delimiter is the byte before
/// `begin`; its escaped content runs from `begin` to `end`, where its end delimiter stands.
struct FramePlace {
  std::size_t begin = 0;
  std::size_t end = 0;
  /// The end delimiter has arrived; without it, `end` is the end of the bytes received.
  bool ended = false;
};

/// The place of the first frame in `received`: from its first start delimiter to the first end
/// delimiter after it. Nothing without a start delimiter.
std::optional<FramePlace> find_frame(std::span<const std::uint8_t> received);

/// True when the byte at `at` of a frame's escaped content begins an escape pair: an escape
/// byte with another content byte after it. An escape byte that ends the content stands for
/// itself.
bool escape_pair_at(std::span<const std::uint8_t> escaped, std::size_t at);

/// The byte that an escape pair stands for, from the pair's second byte.
std::uint8_t unescaped(std::uint8_t second);

/// The unescaped content of the first frame in `received`, or nothing when it holds none.
std::optional<Bytes> decode_frame(std::span<const std::uint8_t> received);

/// How a reply answers its request.
enum class ReplyVerdict { kInvalid, kAcknowledged, kOtherCommand };

/// A judged reply: its verdict, and its reply command unless it is invalid.
struct JudgedReply {
  ReplyVerdict verdict = ReplyVerdict::kInvalid;
  std::uint8_t command = 0;
};

/// Decodes the first frame in the bytes received for a request and judges it: invalid without a
/// frame or with less than three content bytes, otherwise by its reply command alone.
JudgedReply judge_reply(std::span<const std::uint8_t> received);

/// True once the bytes received so far hold an end delimiter, wherever it stands.
bool reply_complete(std::span<const std::uint8_t> received);

}  // namespace protocol
