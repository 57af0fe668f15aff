// The compiled parts of Boost.Beast that the view's HTTP server uses, built once here without
// our warning set, as Asio's are. Beast's documented way is its src.hpp in one file, which
// compiles every part: its test stream, files, WebSocket and zlib too, which nothing here uses,
// and which would double this file's time in each of the builds that CI makes. So this file
// includes what src.hpp includes for the parts in use, in its order (the HTTP parts build on the
// helpers before them); doc/DEVELOPING.md says why each. A link error naming a function of
// Beast's means a part newly used: its .ipp file, as src.hpp names it, goes here.
#include <utility>  // Boost 1.74 needs it first in C++20; see link/asio.h

// What src.hpp defines before its parts, so that they hold their explicit instantiations.
#define BOOST_BEAST_SOURCE

#include <boost/beast/core/detail/impl/temporary_buffer.ipp>
#include <boost/beast/core/impl/error.ipp>
#include <boost/beast/core/impl/string.ipp>
#include <boost/beast/http/detail/basic_parser.ipp>
#include <boost/beast/http/detail/rfc7230.ipp>
#include <boost/beast/http/impl/basic_parser.ipp>
#include <boost/beast/http/impl/error.ipp>
#include <boost/beast/http/impl/field.ipp>
#include <boost/beast/http/impl/fields.ipp>
#include <boost/beast/http/impl/rfc7230.ipp>
#include <boost/beast/http/impl/status.ipp>
#include <boost/beast/http/impl/verb.ipp>
