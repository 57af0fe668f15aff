// The compiled part of Boost.Asio, built once here rather than inline in every file that uses
// it: Boost's own code, which the build compiles without our warning set.
#include <utility>  // Boost 1.74 needs it first in C++20; see link/asio.h

#include <boost/asio/impl/src.hpp>
