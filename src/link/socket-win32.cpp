/*
 * Opens TCP connections with a bounded wait and moves bytes over them through Winsock.
 * open_connection makes the socket, switches it to non-blocking, starts the connect, waits for it
 * in finish_connect and switches the socket back to blocking, so that later sends and receives
 * wait under the socket's own time-outs. A Connection owns the handle as soon as the socket
 * exists, so the early error returns close it without further code.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "link/socket.h"
#include "link/socket_address-inl.h"
#include "link/winsock-win32.h"
#include "platform/os_error.h"

namespace net {

namespace {

// Winsock keeps one last-error value per thread, which a later call may replace, so this belongs
// directly after the call that failed. In open_connection the returned text is built before the
// Connection's destructor calls closesocket.
std::string socket_error_text() {
  return platform::os_error_text(WSAGetLastError());
}

SOCKET socket_of(const Connection& connection) {
  return static_cast<SOCKET>(connection.handle());
}

bool set_blocking(SOCKET socket, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  // The header's FIONBIO is an unsigned value passed as a long.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
  return ioctlsocket(socket, FIONBIO, &non_blocking) == 0;
#pragma GCC diagnostic pop
}

// Waits for a non-blocking connect to finish; an empty result means connected.
std::optional<std::string> finish_connect(SOCKET socket, std::chrono::milliseconds timeout) {
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket, &writable);
  // Winsock reports a failed connect in the exception set, not the writable one; without this set,
  // a refused connection would look like a time-out.
  FD_SET(socket, &failed);
  timeval wait{};
  // The wait is split into whole seconds and the remainder in microseconds: 2500 ms gives 2 s and
  // 500000 µs.
  wait.tv_sec = static_cast<long>(timeout.count() / 1000);
  wait.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
  // Winsock ignores the first argument, so 0 will do.
  const int ready = select(0, nullptr, &writable, &failed, &wait);
  if (ready == SOCKET_ERROR) {
    return socket_error_text();
  }
  if (ready == 0) {
    return std::string(kConnectTimedOut);
  }
  int error = 0;
  int length = sizeof error;
  // select tells only that the connect has ended; the socket's pending error tells how, with 0 for
  // success.
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return socket_error_text();
  }
  if (error != 0) {
    return platform::os_error_text(error);
  }
  return std::nullopt;
}

// A new TCP socket for the address's family, which child processes do not inherit (as
// SOCK_CLOEXEC makes it on POSIX). Overlapped, as ::socket makes it: the receive and send
// time-outs work only on such a socket.
ConnectResult open_socket(const SocketAddress& target) {
  // Socket calls fail until Winsock has been started, so this has to come first.
  start_winsock();
  const SOCKET socket = WSASocketW(target.storage.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) {
    return socket_error_text();
  }
  return Connection(static_cast<std::intptr_t>(socket));
}

void set_timeout_option(const Connection& connection, int option,
                        std::chrono::milliseconds timeout) {
  // Winsock takes the time-out in milliseconds; zero would mean "wait forever".
  const DWORD value = static_cast<DWORD>(std::max<long long>(timeout.count(), 1));
  setsockopt(socket_of(connection), SOL_SOCKET, option, reinterpret_cast<const char*>(&value),
             sizeof value);
}

}  // namespace

Connection::~Connection() {
  // A moved-from Connection holds kNone, so the handle is closed once, by its last owner.
  if (handle_ != kNone) {
    closesocket(static_cast<SOCKET>(handle_));
  }
}

ConnectResult open_connection(const PanelAddress& address, std::chrono::milliseconds timeout) {
  const SocketAddress target = to_socket_address(address);
  ConnectResult opened = open_socket(target);
  if (!std::holds_alternative<Connection>(opened)) {
    return opened;
  }
  Connection connection = std::get<Connection>(std::move(opened));
  const SOCKET socket = socket_of(connection);
  if (!set_blocking(socket, false)) {
    return socket_error_text();
  }
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&target.storage), target.length) != 0) {
    // On a non-blocking socket this code means that the connect is under way; other codes are
    // final.
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      return socket_error_text();
    }
    if (auto error = finish_connect(socket, timeout)) {
      return std::move(*error);
    }
  }
  // The receive and send time-outs govern blocking calls only; left non-blocking, an idle receive
  // would return at once.
  if (!set_blocking(socket, true)) {
    return socket_error_text();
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
  while (!bytes.empty()) {
    // send takes its length as an int, so one call is offered at most 2^30 bytes; a span of 3 GiB
    // needs at least three rounds.
    const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1u << 30));
    const int sent =
        ::send(socket_of(connection), reinterpret_cast<const char*>(bytes.data()), size, 0);
    if (sent == SOCKET_ERROR) {
      return socket_error_text();
    }
    // send may accept fewer bytes than offered; the next round starts at the first unsent one.
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return std::nullopt;
}

Received receive_some(const Connection& connection, std::span<std::uint8_t> chunk) {
  const int count = ::recv(socket_of(connection), reinterpret_cast<char*>(chunk.data()),
                           static_cast<int>(chunk.size()), 0);
  if (count > 0) {
    return {Received::Kind::kData, static_cast<std::size_t>(count), {}};
  }
  if (count == 0) {
    return {Received::Kind::kEndOfStream, 0, {}};
  }
  const int error = WSAGetLastError();
  // Both codes mean that no data came in time, which is kept apart from a broken connection.
  if (error == WSAETIMEDOUT || error == WSAEWOULDBLOCK) {
    return {Received::Kind::kTimedOut, 0, {}};
  }
  return {Received::Kind::kFailed, 0, platform::os_error_text(error)};
}

// Built from the same code and conversion as send_all's failure, so the two texts can be compared.
std::string send_timeout_text() {
  return platform::os_error_text(WSAETIMEDOUT);
}

}  // namespace net
