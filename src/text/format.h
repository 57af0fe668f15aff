// fmt, as every file of ours includes it: its core API, which declares the formatting engine
// without defining it. The engine is compiled once, in text/format.cpp, as fmt's own library
// compiles it, rather than again in each file that formats.
#pragma once

#include <fmt/core.h>
