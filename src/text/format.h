// fmt, as every file of ours includes it. Its formatting engine is compiled once, in
// text/format.cpp, rather than again in each file that formats: that made up most of the time
// every build took.
#pragma once

#include <fmt/format.h>

/// The engine that formats into a buffer, which fmt::format and every format_to reach; compiled
/// once, in text/format.cpp.
extern template void fmt::detail::vformat_to<char>(
    fmt::detail::buffer<char>& buffer, fmt::basic_string_view<char> format,
    fmt::basic_format_args<fmt::buffer_context<char>> args, fmt::detail::locale_ref locale);
