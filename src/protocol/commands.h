// The panel's command codes and the fixed data that goes with them.
#pragma once

#include <cstdint>

namespace protocol {

/// Writes one text variable; the parameter is kVariableParameterBase plus the variable number.
inline constexpr std::uint8_t kWriteVariableCommand = 0x68;
/// The parameter of a write-variable frame for variable 0; its high byte is 0x01.
inline constexpr std::uint16_t kVariableParameterBase = 0x0100;
/// Ends the text in a write-variable frame's data.
inline constexpr std::uint8_t kTextTerminator = 0x00;

/// Sets the brightness; the data is the percentage, then kBrightnessTrailer.
inline constexpr std::uint8_t kBrightnessCommand = 0xC0;
/// The second data byte of a brightness frame.
inline constexpr std::uint8_t kBrightnessTrailer = 0x01;

/// Switches the display off or on, with one of the two data blocks below.
inline constexpr std::uint8_t kDisplayCommand = 0xA0;
/// The data that switches the display off.
inline constexpr std::uint8_t kDisplayOffData[] = {0xFF, 0x00, 0xFE, 0x00};
/// The data that switches the display on.
inline constexpr std::uint8_t kDisplayOnData[] = {0xFF, 0x00, 0xFE, 0x01};

}  // namespace protocol
