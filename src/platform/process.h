// Ending the process, and the exit statuses that scripts rely on.
#pragma once

#include <string_view>

namespace platform {

/// Every frame acknowledged, or help or version printed.
inline constexpr int kExitSuccess = 0;
/// Resolution, range, text length, connection, send, receive or reply failure, and a panel that
/// never answered.
inline constexpr int kExitFailure = 1;
/// A usage error on the command line.
inline constexpr int kExitUsage = 2;
/// An internal error (a panic).
inline constexpr int kExitPanic = 101;

/// Makes the standard streams safe to use before anything opens a file or a socket: a closed
/// one is opened on the null device (or dropped, where the platform has no such number), so no
/// file or connection can take its place, and a write to an output that went away or to a file
/// at the file-size limit fails instead of ending the process.
void secure_standard_streams();

/// Ends the process with `status` through std::exit, without returning: exit handlers and the
/// destructors of static objects run first. Log lines are written unbuffered, so none is lost.
[[noreturn]] void end_process(int status);

/// Writes `text` to standard output in one request, ignoring failures.
void write_stdout(std::string_view text);

/// Writes `text` to standard error in one request, ignoring failures.
void write_stderr(std::string_view text);

/// True when standard output is a terminal (a console on Windows), where a person reads it.
bool stdout_is_terminal();

/// True when standard error is a terminal (a console on Windows), where a person reads it.
bool stderr_is_terminal();

}  // namespace platform
