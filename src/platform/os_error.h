// The operating system's error texts.
#pragma once

#include <string>

namespace platform {

/// The system's message for an error code, then " (os error N)".
std::string os_error_text(int code);

/// The code of the last failed system call on this thread (errno, or GetLastError on Windows).
int last_os_error();

}  // namespace platform
