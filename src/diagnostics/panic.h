// Panics: the program's unrecoverable internal errors, reported once and ended with status 101.
#pragma once

#include <source_location>
#include <string_view>

#include <fmt/format.h>

/// What a panic unwinds the stack with, after its report; only `main` catches it.
struct PanicUnwind {};

/// Reports a broken invariant with its source position and a backtrace, then unwinds to `main`.
[[noreturn]] void panic(std::string_view message,
                        const std::source_location& where = std::source_location::current());

/// Makes the program's report the one for every panic and for every call of std::terminate.
void install_panic_hook();
