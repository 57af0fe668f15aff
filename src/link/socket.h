// A thin layer over the platform's TCP sockets: connect, time-outs, send, receive, close.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "link/address.h"

namespace net {

/// One open TCP stream; closed when the value goes out of scope, also while a panic unwinds.
class Connection {
 public:
  /// Takes ownership of an open socket handle.
  explicit Connection(std::intptr_t handle) : handle_(handle) {}
  Connection(Connection&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  Connection& operator=(Connection&&) = delete;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  /// The platform's socket handle.
  std::intptr_t handle() const { return handle_; }

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_;
};

/// A connection, or the socket layer's text for why it could not be opened.
using ConnectResult = std::variant<Connection, std::string>;

/// The socket layer's text for a connection not established within its time-out.
inline constexpr std::string_view kConnectTimedOut = "connection timed out";

/// Opens a TCP connection, waiting at most `timeout` for it (kConnectTimedOut).
ConnectResult open_connection(const PanelAddress& address, std::chrono::milliseconds timeout);

/// Sets the receive time-out of each single receive; a failure is ignored.
void set_receive_timeout(const Connection& connection, std::chrono::milliseconds timeout);

/// Sets the time-out of each single send; a failure is ignored.
void set_send_timeout(const Connection& connection, std::chrono::milliseconds timeout);

/// Writes every byte, repeating partial writes; gives the error text on failure.
std::optional<std::string> send_all(const Connection& connection,
                                    std::span<const std::uint8_t> bytes);

/// The outcome of one receive.
struct Received {
  enum class Kind { kData, kEndOfStream, kTimedOut, kFailed };
  Kind kind = Kind::kFailed;
  /// Bytes placed at the start of the chunk, for kData.
  std::size_t count = 0;
  /// The socket layer's text, for kFailed.
  std::string error;
};

/// Receives at most `chunk.size()` bytes, waiting at most the receive time-out.
Received receive_some(const Connection& connection, std::span<std::uint8_t> chunk);

/// The socket layer's text for a send that ran out of its time-out, as send_all gives it.
std::string send_timeout_text();

}  // namespace net
