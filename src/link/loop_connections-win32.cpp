#include <boost/asio/write.hpp>
#include <cstdint>
#include <deque>
#include <utility>

#include "link/loop_connections.h"

// Winsock's completion ports do each operation whole: the connections are Asio's sockets and
// their operations Asio's own, each telling its handler from the loop, success or not.
namespace net {

using boost::system::error_code;

namespace {

struct Entry {
  explicit Entry(asio::io_context& loop) : socket(loop) {}
  tcp::socket socket;
  /// Counts the connection's closings, so that an operation it dropped is not told.
  std::uint64_t serial = 0;
};

}  // namespace

struct LoopConnections {
  asio::io_context& loop;
  /// By number; a deque, so that a new one moves none of the others.
  std::deque<Entry> entries;
};

namespace {

Entry& entry(LoopConnections& connections, std::size_t id) {
  while (id >= connections.entries.size()) {
    connections.entries.emplace_back(connections.loop);
  }
  return connections.entries[id];
}

// The handler of connection `id`'s operation, told unless the connection was closed since.
auto told_unless_closed(LoopConnections& connections, std::size_t id, LoopHandler done) {
  return [&connections, id, serial = connections.entries[id].serial, done = std::move(done)](
             const error_code& error, std::size_t count = 0) {
    if (connections.entries[id].serial == serial) {
      done(error, count);
    }
  };
}

}  // namespace

void LoopConnectionsDeleter::operator()(LoopConnections* connections) const {
  delete connections;
}

LoopConnectionsPtr open_loop_connections(asio::io_context& loop) {
  return LoopConnectionsPtr(new LoopConnections{loop, {}});
}

void start_connect(LoopConnections& connections, std::size_t id, const PanelAddress& address,
                   LoopHandler done) {
  entry(connections, id)
      .socket.async_connect(endpoint_of(address),
                            told_unless_closed(connections, id, std::move(done)));
}

void start_send(LoopConnections& connections, std::size_t id, std::span<const std::uint8_t> bytes,
                LoopHandler done) {
  asio::async_write(connections.entries[id].socket, asio::buffer(bytes.data(), bytes.size()),
                    told_unless_closed(connections, id, std::move(done)));
}

void start_receive(LoopConnections& connections, std::size_t id, std::span<std::uint8_t> room,
                   LoopHandler done) {
  connections.entries[id].socket.async_read_some(
      asio::buffer(room.data(), room.size()), told_unless_closed(connections, id, std::move(done)));
}

void cancel_operation(LoopConnections& connections, std::size_t id) {
  error_code ignored;
  connections.entries[id].socket.cancel(ignored);
}

void close_connection(LoopConnections& connections, std::size_t id) {
  if (id >= connections.entries.size()) {
    return;
  }
  Entry& closed = connections.entries[id];
  ++closed.serial;
  error_code ignored;
  closed.socket.close(ignored);
}

}  // namespace net
