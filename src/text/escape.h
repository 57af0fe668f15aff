// A text from outside the program, as the program's own messages quote it: a host from a list or
// a plan, a text that a client wrote to a panel. A control character in it can then neither end
// the message's line nor begin one that reads as another message of the program's.
#pragma once

#include <string>
#include <string_view>

namespace text {

/// Appends `byte` as the four characters \xNN, in lower-case hex, the escape of the log lines.
void append_byte_escape(std::string& out, unsigned char byte);

/// `outside` with every C0 control character (0x00 to 0x1F) and DEL (0x7F) written as \xNN,
/// line feeds and carriage returns included; every other byte as it is.
std::string escape_controls(std::string_view outside);

}  // namespace text
