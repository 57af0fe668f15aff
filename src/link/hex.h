// Byte sequences as hex text for the log.
#pragma once

#include <cstdint>
#include <span>
#include <string>

/// Every byte as two uppercase hex digits, separated by single spaces: "C0 01 0A".
std::string hex(std::span<const std::uint8_t> bytes);
