// The compiled part of Boost.Beast, which only the simulator's view uses; like Asio's, built
// once here without our warning set.
#include <utility>  // Boost 1.74 needs it first in C++20; see link/asio.h

#include <boost/beast/src.hpp>
