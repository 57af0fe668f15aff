/*
 * Makes TCP connections whose waits are bounded. The connect runs non-blocking under poll, so that
 * it can be given up at its time-out; the socket then goes back to blocking mode, where the
 * kernel's own socket options bound each receive and send. Calls that a signal interrupts are
 * repeated, and other failures come back as the system's error text. Once the socket exists a
 * Connection owns it, so an early return from opening also closes it.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "link/socket.h"
#include "link/socket_address-inl.h"
#include "platform/os_error.h"

namespace net {

namespace {

// An expired receive time-out shows as would-block (EAGAIN, or EWOULDBLOCK where it differs)
// or as a time-out.
bool is_receive_timeout(int code) {
  constexpr int kCodes[] = {EAGAIN, EWOULDBLOCK, ETIMEDOUT};
  return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

int fd_of(const Connection& connection) {
  return static_cast<int>(connection.handle());
}

bool set_blocking(int fd, bool blocking) {
  // F_SETFL replaces the whole set of status flags, so the others are read first and kept.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    return false;
  }
  const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
  return ::fcntl(fd, F_SETFL, wanted) == 0;
}

// Waits for a non-blocking connect to finish; an empty result means connected.
std::optional<std::string> finish_connect(int fd, std::chrono::milliseconds timeout) {
  // Fixed once, so that a signal does not start the time-out afresh: interrupted after 2000 ms of
  // 5000, the next poll waits the remaining 3000.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLOUT, 0};
    // A negative time-out would make poll wait forever; at zero, past the deadline, it still
    // checks the socket once and returns.
    const int ready = ::poll(
        &entry, 1, static_cast<int>(std::max(left, std::chrono::milliseconds::zero()).count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready < 0) {
      return platform::os_error_text(errno);
    }
    if (ready == 0) {
      return std::string(kConnectTimedOut);
    }
    // Writable means only that the connect has ended; SO_ERROR holds 0 if it succeeded, else the
    // reason it failed.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
      return platform::os_error_text(errno);
    }
    if (error != 0) {
      return platform::os_error_text(error);
    }
    return std::nullopt;
  }
}

// A new TCP socket for the address's family, closed in any program this one would start.
ConnectResult open_socket(const SocketAddress& target) {
  const int fd = ::socket(target.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    return platform::os_error_text(errno);
  }
  return Connection(fd);
}

void set_timeout_option(const Connection& connection, int option,
                        std::chrono::milliseconds timeout) {
  // Counted in timeval's own types, whose widths differ between platforms.
  using Seconds = std::chrono::duration<decltype(timeval::tv_sec)>;
  using Microseconds = std::chrono::duration<decltype(timeval::tv_usec), std::micro>;
  // Whole seconds first, the rest as microseconds: 1500 ms gives tv_sec 1 and tv_usec 500000.
  const auto seconds = std::chrono::duration_cast<Seconds>(timeout);
  timeval value{};
  value.tv_sec = seconds.count();
  value.tv_usec = std::chrono::duration_cast<Microseconds>(timeout - seconds).count();
  if (value.tv_sec == 0 && value.tv_usec == 0) {
    value.tv_usec = 1;  // zero would mean "wait forever"
  }
  ::setsockopt(fd_of(connection), SOL_SOCKET, option, &value, sizeof value);
}

}  // namespace

Connection::~Connection() {
  if (handle_ != kNone) {
    ::close(static_cast<int>(handle_));
  }
}

ConnectResult open_connection(const PanelAddress& address, std::chrono::milliseconds timeout) {
  const SocketAddress target = to_socket_address(address);
  ConnectResult opened = open_socket(target);
  if (!std::holds_alternative<Connection>(opened)) {
    return opened;
  }
  Connection connection = std::get<Connection>(std::move(opened));
  const int fd = fd_of(connection);
  if (!set_blocking(fd, false)) {
    return platform::os_error_text(errno);
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target.storage),
                static_cast<socklen_t>(target.length)) != 0) {
    // With EINPROGRESS the connect goes on and poll will report its end; any other error is final.
    // A connect that succeeds at once skips the wait.
    if (errno != EINPROGRESS) {
      return platform::os_error_text(errno);
    }
    if (auto error = finish_connect(fd, timeout)) {
      return std::move(*error);
    }
  }
  // The receive and send time-outs take effect only in blocking mode: left non-blocking, a receive
  // with no bytes there yet would report a time-out at once.
  if (!set_blocking(fd, true)) {
    return platform::os_error_text(errno);
  }
  return connection;
}

void set_receive_timeout(const Connection& connection, std::chrono::milliseconds timeout) {
  set_timeout_option(connection, SO_RCVTIMEO, timeout);
}

void set_send_timeout(const Connection& connection, std::chrono::milliseconds timeout) {
  set_timeout_option(connection, SO_SNDTIMEO, timeout);
}

std::optional<std::string> send_all(const Connection& connection,
                                    std::span<const std::uint8_t> bytes) {
  // One send may take only part: if 4 of 10 bytes go, the span shrinks to the other 6. The send
  // time-out bounds each call, not the whole loop.
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_of(connection), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent < 0) {
      return platform::os_error_text(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return std::nullopt;
}

Received receive_some(const Connection& connection, std::span<std::uint8_t> chunk) {
  for (;;) {
    const ssize_t count = ::recv(fd_of(connection), chunk.data(), chunk.size(), 0);
    if (count > 0) {
      return {Received::Kind::kData, static_cast<std::size_t>(count), {}};
    }
    // recv also gives 0 for a chunk without room, which would read as the end of the stream, so
    // the chunk must not be empty.
    if (count == 0) {
      return {Received::Kind::kEndOfStream, 0, {}};
    }
    if (errno == EINTR) {
      continue;
    }
    if (is_receive_timeout(errno)) {
      return {Received::Kind::kTimedOut, 0, {}};
    }
    return {Received::Kind::kFailed, 0, platform::os_error_text(errno)};
  }
}

// A send whose time-out expires with nothing written fails with EAGAIN, so this equals the text
// send_all returns for it.
std::string send_timeout_text() {
  return platform::os_error_text(EAGAIN);
}

}  // namespace net
