// Writing runs of the panel's text variables over one connection.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link/address.h"
#include "protocol/frame.h"

/// The write-variable frame for one variable and its encoded text, terminator appended.
Bytes build_write_var_packet(std::uint8_t variable, std::span<const std::uint8_t> encoded);

/// Writes texts[i] to variable start + i over one connection and prints "OK"; with no texts it
/// returns at once, connecting to nothing and printing nothing. A run past variable 255 or a text
/// too long for one frame is logged and ends the process with status 1.
void write_lines(const PanelAddress& address, std::uint8_t start,
                 const std::vector<std::string>& texts);
