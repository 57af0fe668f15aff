/*
 * Reads a file or standard input whole into memory through one shared loop, which gives back
 * either all the bytes or an error text, never a part of the input. Only a descriptor opened here
 * is closed; standard input stays open.
 */
#include "platform/read_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "text/format.h"

#include "platform/os_error.h"

namespace platform {

namespace {

InputBytes read_all(int fd, std::size_t limit) {
  std::string bytes;
  // Left uninitialized: each read fills what it returns, and a short input touches one page of
  // the buffer, not sixteen.
  std::array<char, 65536> chunk;
  for (;;) {
    const ssize_t count = ::read(fd, chunk.data(), chunk.size());
    // A signal that arrives before any data only interrupts the read, so it is tried again.
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return {std::nullopt, os_error_text(errno)};
    }
    if (count == 0) {
      return {std::move(bytes), {}};
    }
    // Checked before appending: with a limit of 10 and 8 bytes held, 2 more pass and 3 fail.
    if (bytes.size() + static_cast<std::size_t>(count) > limit) {
      return {std::nullopt, fmt::format("larger than {} bytes", limit)};
    }
    bytes.append(chunk.data(), static_cast<std::size_t>(count));
  }
}

}  // namespace

InputBytes read_input(const std::string& path, std::size_t limit) {
  if (path == kStandardInputName) {
    return read_all(STDIN_FILENO, limit);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return {std::nullopt, os_error_text(errno)};
  }
  // Any error text is already built when this returns, so close cannot disturb the errno behind
  // it.
  auto read = read_all(fd, limit);
  ::close(fd);
  return read;
}

}  // namespace platform
