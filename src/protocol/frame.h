// The panel's frame format: building request frames and decoding replies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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
/// The most data one frame can describe with its one-byte data length.
inline constexpr std::size_t kMaxFrameData = 255;

/// The complete request frame for a command, a parameter and at most 255 data bytes;
/// more data is a broken invariant and panics.
Bytes build_packet(std::uint8_t command, std::uint16_t parameter,
                   std::span<const std::uint8_t> data);

/// The unescaped content of the first frame in `received`, or nothing when it holds none.
std::optional<Bytes> decode_frame(std::span<const std::uint8_t> received);

/// How a decoded reply answers its request.
enum class ReplyVerdict { kInvalid, kAcknowledged, kOtherCommand };

/// Offset of the reply command within a reply's content.
inline constexpr std::size_t kReplyCommandOffset = 2;

/// Judges a decoded reply: invalid without a frame or with less than three content bytes.
ReplyVerdict judge_reply(const std::optional<Bytes>& content);

/// True once the bytes received so far hold an end delimiter, wherever it stands.
bool reply_complete(std::span<const std::uint8_t> received);
