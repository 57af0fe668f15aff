/*
 * Formats errno codes as text and hands out the thread's errno, which a later call may overwrite.
 */
#include <cerrno>
#include <system_error>

#include "text/format.h"

#include "platform/os_error.h"

namespace platform {

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::generic_category().message(code), code);
}

int last_os_error() {
  return errno;
}

}  // namespace platform
