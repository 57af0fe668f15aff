#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <iterator>
#include <deque>
#include <utility>

#include "link/loop_connections.h"
#include "link/socket_address-inl.h"

// The connections sit in an epoll set of their own, made non-blocking as they are made and
// registered once for reading and writing alike; the loop watches the set as one descriptor and
// hands its events to the connections. A connection thus costs the system calls it needs (make,
// register, connect, send, receive, close) and nothing for the loop's own bookkeeping, which a
// socket of the loop's would cost at every operation.
namespace net {

using boost::system::error_code;

namespace {

/// The events a turn of the loop takes from the set at most; the rest wait for the next.
constexpr int kEventsPerTurn = 256;

/// What a connection waits for.
enum class Waiting { kNothing, kConnect, kSend, kReceive };

struct Polled {
  int fd = -1;
  /// Counts the connection's openings, so that an event of a closed one is known as such.
  std::uint32_t serial = 0;
  Waiting waiting = Waiting::kNothing;
  /// Readiness that the set reported and an operation has not used up since.
  bool readable = false;
  bool writable = false;
  /// The peer closed or reset the connection, or it failed: it stays ready for good, as the
  /// set reports such an end once.
  bool ended = false;
  LoopHandler done;
  std::span<const std::uint8_t> unsent;
  std::span<std::uint8_t> room;
};

error_code system_error(int code) {
  return {code, boost::system::system_category()};
}

// EAGAIN, or EWOULDBLOCK where it differs.
bool would_block(int code) {
  constexpr int kCodes[] = {EAGAIN, EWOULDBLOCK};
  return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

std::uint64_t event_tag(std::size_t id, std::uint32_t serial) {
  return (std::uint64_t{serial} << 32U) | static_cast<std::uint32_t>(id);
}

}  // namespace

struct LoopConnections {
  explicit LoopConnections(asio::io_context& owner, int set)
      : loop(owner), epoll(set), watched(owner, set) {}

  asio::io_context& loop;
  int epoll;
  /// The set, as the loop watches it.
  asio::posix::stream_descriptor watched;
  bool watching = false;
  /// Connections that wait for an event.
  std::size_t waiting = 0;
  /// By number; a deque, so that a handler that opens a new one moves none of the others.
  std::deque<Polled> connections;
};

namespace {

Polled& connection(LoopConnections& connections, std::size_t id) {
  if (id >= connections.connections.size()) {
    connections.connections.resize(id + 1);
  }
  return connections.connections[id];
}

// Tells `done` of the end of connection `id`'s operation from the loop, never within the call
// that started it, unless the connection is closed first.
void tell_later(LoopConnections& connections, std::size_t id, const error_code& error,
                LoopHandler done) {
  asio::post(connections.loop, [&connections, id, serial = connections.connections[id].serial,
                                error, done = std::move(done)] {
    if (connections.connections[id].serial == serial) {
      done(error, 0);
    }
  });
}

// The operation under way ends: its handler is taken from the connection and told.
void finish(LoopConnections& connections, Polled& polled, const error_code& error,
            std::size_t count) {
  polled.waiting = Waiting::kNothing;
  --connections.waiting;
  const LoopHandler done = std::move(polled.done);
  done(error, count);
}

void watch(LoopConnections& connections);

// Tries the send under way: on, or done, or waiting for room.
void try_send(LoopConnections& connections, Polled& polled) {
  while (!polled.unsent.empty()) {
    const ssize_t sent =
        ::send(polled.fd, polled.unsent.data(), polled.unsent.size(), MSG_NOSIGNAL);
    if (sent >= 0) {
      polled.unsent = polled.unsent.subspan(static_cast<std::size_t>(sent));
      continue;
    }
    if (errno == EINTR) {
      continue;
    }
    if (would_block(errno)) {
      polled.writable = polled.ended;
      return;
    }
    finish(connections, polled, system_error(errno), 0);
    return;
  }
  finish(connections, polled, {}, 0);
}

// Tries the receive under way: done, or waiting for bytes.
void try_receive(LoopConnections& connections, Polled& polled) {
  for (;;) {
    const ssize_t count = ::recv(polled.fd, polled.room.data(), polled.room.size(), 0);
    if (count > 0) {
      // A receive that took less than it had room for found nothing more: the next bytes come
      // as an event of their own.
      const auto taken = static_cast<std::size_t>(count);
      polled.readable = taken == polled.room.size() || polled.ended;
      finish(connections, polled, {}, taken);
      return;
    }
    if (count == 0) {
      finish(connections, polled, asio::error::eof, 0);
      return;
    }
    if (errno == EINTR) {
      continue;
    }
    if (would_block(errno)) {
      polled.readable = polled.ended;
      return;
    }
    finish(connections, polled, system_error(errno), 0);
    return;
  }
}

// The connect under way ended, as the set reported: established, or failed with the socket's
// error.
void end_connect(LoopConnections& connections, Polled& polled, std::uint32_t events) {
  if ((events & EPOLLERR) == 0) {
    finish(connections, polled, {}, 0);
    return;
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(polled.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    error = errno;
  }
  finish(connections, polled, error != 0 ? system_error(error) : error_code{}, 0);
}

// One event of the set: the readiness it reports, and the operation under way that it lets go on.
void take_event(LoopConnections& connections, const epoll_event& event) {
  const std::size_t id = static_cast<std::uint32_t>(event.data.u64 & 0xFFFFFFFFU);
  const auto serial = static_cast<std::uint32_t>(event.data.u64 >> 32U);
  if (id >= connections.connections.size()) {
    return;
  }
  Polled& polled = connections.connections[id];
  if (polled.fd < 0 || polled.serial != serial) {
    return;  // of a connection since closed
  }
  const std::uint32_t events = event.events;
  if ((events & (EPOLLRDHUP | EPOLLERR | EPOLLHUP)) != 0) {
    polled.ended = true;
  }
  if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) != 0) {
    polled.readable = true;
  }
  if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0) {
    polled.writable = true;
  }
  switch (polled.waiting) {
    case Waiting::kConnect:
      if (polled.writable) {
        end_connect(connections, polled, events);
      }
      return;
    case Waiting::kSend:
      if (polled.writable) {
        try_send(connections, polled);
      }
      return;
    case Waiting::kReceive:
      if (polled.readable) {
        try_receive(connections, polled);
      }
      return;
    case Waiting::kNothing:
      return;
  }
}

// Has the loop watch the set while any connection waits for an event.
void watch(LoopConnections& connections) {
  if (connections.watching || connections.waiting == 0) {
    return;
  }
  connections.watching = true;
  connections.watched.async_wait(asio::posix::stream_descriptor::wait_read,
                                 [&connections](const error_code& error) {
                                   connections.watching = false;
                                   if (error) {
                                     return;
                                   }
                                   std::array<epoll_event, kEventsPerTurn> events{};
                                   const int count =
                                       ::epoll_wait(connections.epoll, events.data(), kEventsPerTurn, 0);
                                   for (int i = 0; i < count; ++i) {
                                     take_event(connections, events[static_cast<std::size_t>(i)]);
                                   }
                                   watch(connections);
                                 });
}

// An operation stopped waiting other than by an event: with none left waiting, the loop stops
// watching the set, so that it may end.
void stop_waiting(LoopConnections& connections, Polled& polled) {
  polled.waiting = Waiting::kNothing;
  if (--connections.waiting == 0 && connections.watching) {
    error_code ignored;
    connections.watched.cancel(ignored);
  }
}

// The operation starts waiting: from here on an event or a cancel ends it.
void start_waiting(LoopConnections& connections, Polled& polled, Waiting what, LoopHandler done) {
  polled.waiting = what;
  polled.done = std::move(done);
  ++connections.waiting;
}

}  // namespace

void LoopConnectionsDeleter::operator()(LoopConnections* connections) const {
  for (const Polled& polled : connections->connections) {
    if (polled.fd >= 0) {
      ::close(polled.fd);
    }
  }
  delete connections;
}

LoopConnectionsPtr open_loop_connections(asio::io_context& loop) {
  const int set = ::epoll_create1(EPOLL_CLOEXEC);
  if (set < 0) {
    throw boost::system::system_error(system_error(errno), "epoll_create1");
  }
  return LoopConnectionsPtr(new LoopConnections(loop, set));
}

void start_connect(LoopConnections& connections, std::size_t id, const PanelAddress& address,
                   LoopHandler done) {
  Polled& polled = connection(connections, id);
  const SocketAddress target = to_socket_address(address);
  const int fd =
      ::socket(target.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    tell_later(connections, id, system_error(errno), std::move(done));
    return;
  }
  epoll_event event{};
  event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
  event.data.u64 = event_tag(id, polled.serial);
  if (::epoll_ctl(connections.epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
    const int error = errno;
    ::close(fd);
    tell_later(connections, id, system_error(error), std::move(done));
    return;
  }
  polled.fd = fd;
  polled.readable = polled.writable = polled.ended = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target.storage),
                static_cast<socklen_t>(target.length)) != 0 &&
      errno != EINPROGRESS) {
    tell_later(connections, id, system_error(errno), std::move(done));
    return;
  }
  // Established or not, the set reports the end as writable.
  start_waiting(connections, polled, Waiting::kConnect, std::move(done));
  watch(connections);
}

void start_send(LoopConnections& connections, std::size_t id, std::span<const std::uint8_t> bytes,
                LoopHandler done) {
  Polled& polled = connections.connections[id];
  polled.unsent = bytes;
  start_waiting(connections, polled, Waiting::kSend, std::move(done));
  if (polled.writable) {
    try_send(connections, polled);
  }
  watch(connections);
}

void start_receive(LoopConnections& connections, std::size_t id, std::span<std::uint8_t> room,
                   LoopHandler done) {
  Polled& polled = connections.connections[id];
  polled.room = room;
  start_waiting(connections, polled, Waiting::kReceive, std::move(done));
  if (polled.readable) {
    try_receive(connections, polled);
  }
  watch(connections);
}

void cancel_operation(LoopConnections& connections, std::size_t id) {
  Polled& polled = connections.connections[id];
  if (polled.waiting == Waiting::kNothing) {
    return;
  }
  stop_waiting(connections, polled);
  tell_later(connections, id, asio::error::operation_aborted, std::move(polled.done));
}

void close_connection(LoopConnections& connections, std::size_t id) {
  if (id >= connections.connections.size()) {
    return;
  }
  Polled& polled = connections.connections[id];
  if (polled.waiting != Waiting::kNothing) {
    stop_waiting(connections, polled);
    polled.done = nullptr;
  }
  if (polled.fd >= 0) {
    ::close(polled.fd);  // which takes it out of the set
    polled.fd = -1;
  }
  ++polled.serial;
}

}  // namespace net
