// Panics: the programs' unrecoverable internal errors, reported once and ended with status 101,
// on whichever thread they happen.
#pragma once

#include <functional>
#include <string_view>
#include <thread>
#include <utility>

#include "text/format.h"

namespace diagnostics {

/// What a panic unwinds the stack with, after its report; only `run_main` and the threads of
/// `start_thread` catch it.
struct PanicUnwind {};

/// Reports a broken invariant with its source position and a backtrace, then unwinds to the
/// entry of its thread. The caller's file and line fill in by themselves (the compilers'
/// builtins, which clang 14 offers where its std::source_location does not work with this
/// standard library).
[[noreturn]] void panic(std::string_view message, const char* file = __builtin_FILE(),
                        unsigned line = __builtin_LINE());

/// Makes the program's report the one for every panic and for every call of std::terminate.
/// It installs a plain function and nothing else: no state, no memory.
void install_panic_hook();

/// A program's entry: what `body` returns, or the panic status once a panic has unwound it.
/// Any other exception reaches std::terminate, whose report names it with the stack intact.
int run_main(int argc, char** argv, int (*body)(int, char**));

/// Ends the process with the panic status from a thread whose panic has been reported: at
/// once, for the other threads may still be running.
[[noreturn]] void end_after_panic();

/// Starts a thread as std::thread does, with `function` called with `args`; a panic on it,
/// once reported, ends the process with the panic status. Any other exception reaches
/// std::terminate, as on the main thread. Throws std::system_error when the thread cannot
/// start, as std::thread does.
template <typename Function, typename... Args>
std::thread start_thread(Function&& function, Args&&... args) {
  return std::thread([body = std::bind_front(std::forward<Function>(function),
                                             std::forward<Args>(args)...)]() mutable {
    try {
      body();
    } catch (const PanicUnwind&) {
      end_after_panic();
    }
  });
}

}  // namespace diagnostics
