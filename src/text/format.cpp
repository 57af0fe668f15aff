// fmt's compiled part, built once here as fmt's own library builds it: fmt documents adding its
// src/format.cc to a project, which holds just this, the functions of format-inl.h and the
// instantiations of its engine for the character type the programs format (fmt 9's; the build
// checks the version). Files that include fmt/core.h, as text/format.h does, then call this
// engine instead of compiling one of their own. Debian ships fmt's headers and a shared library
// but not that source, and the programs link no shared library beside the C library, to start
// fast.
#include <fmt/format-inl.h>

FMT_BEGIN_NAMESPACE
namespace detail {

template FMT_API auto dragonbox::to_decimal(float x) noexcept -> dragonbox::decimal_fp<float>;
template FMT_API auto dragonbox::to_decimal(double x) noexcept -> dragonbox::decimal_fp<double>;
template FMT_API auto thousands_sep_impl(locale_ref) -> thousands_sep_result<char>;
template FMT_API auto decimal_point_impl(locale_ref) -> char;
template FMT_API void buffer<char>::append(const char*, const char*);
template FMT_API void vformat_to(buffer<char>&, string_view,
                                 basic_format_args<FMT_BUFFER_CONTEXT(char)>, locale_ref);

}  // namespace detail
FMT_END_NAMESPACE
