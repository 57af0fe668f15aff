// The compiled part of Boost.Asio and Boost.Beast, built once here rather than inline in every
// file that uses them: Boost's own code, which the build compiles without our warning set.
#include <utility>  // Boost 1.74 needs it first in C++20; see event_loop.h

#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
