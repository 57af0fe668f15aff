// Panics: the program's unrecoverable internal errors, reported once and ended with status 101.
#pragma once

#include <string_view>

#include "text/format.h"

namespace diagnostics {

/// What a panic unwinds the stack with, after its report; only `main` catches it.
struct PanicUnwind {};

/// Reports a broken invariant with its source position and a backtrace, then unwinds to `main`.
/// The caller's file and line fill in by themselves (the compilers' builtins, which clang 14
/// offers where its std::source_location does not work with this standard library).
[[noreturn]] void panic(std::string_view message, const char* file = __builtin_FILE(),
                        unsigned line = __builtin_LINE());

/// Makes the program's report the one for every panic and for every call of std::terminate.
void install_panic_hook();

}  // namespace diagnostics
