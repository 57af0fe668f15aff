// The connections that one event loop drives, each by a number of its own and one operation at
// a time: connect, write a frame whole, receive some bytes. Each operation tells its handler how
// it ended, always from the loop; one that is cancelled ends with operation_aborted, and one
// under way when its connection is closed is dropped untold. Where the platform lets it, a write
// that succeeds at once, and a receive whose bytes are there, tell their handler before the call
// returns; a connection always ends its connect from the loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "link/address.h"
#include "link/asio.h"

namespace net {

/// The connections of one event loop; made by open_loop_connections.
struct LoopConnections;

/// Closes every connection and frees them.
struct LoopConnectionsDeleter {
  void operator()(LoopConnections* connections) const;
};
using LoopConnectionsPtr = std::unique_ptr<LoopConnections, LoopConnectionsDeleter>;

/// The connections that `loop` is to drive, none open yet. `loop` outlives them.
LoopConnectionsPtr open_loop_connections(asio::io_context& loop);

/// How an operation ended: its error (none on success) and, for a receive, the bytes it took.
using LoopHandler =
    std::function<void(const boost::system::error_code& error, std::size_t count)>;

/// Opens connection `id`, which is closed (any number: the first use of one makes it), and
/// connects it to `address`.
void start_connect(LoopConnections& connections, std::size_t id, const PanelAddress& address,
                   LoopHandler done);

/// Writes `bytes` whole on connection `id`; they stay valid until `done` is told.
void start_send(LoopConnections& connections, std::size_t id, std::span<const std::uint8_t> bytes,
                LoopHandler done);

/// Receives at most `room.size()` bytes on connection `id` into `room`, which stays valid until
/// `done` is told; the end of the stream is asio::error::eof.
void start_receive(LoopConnections& connections, std::size_t id, std::span<std::uint8_t> room,
                   LoopHandler done);

/// Cancels the operation under way on connection `id`, if any: its handler is told
/// operation_aborted.
void cancel_operation(LoopConnections& connections, std::size_t id);

/// Closes connection `id`; the operation under way, if any, is dropped untold.
void close_connection(LoopConnections& connections, std::size_t id);

}  // namespace net
