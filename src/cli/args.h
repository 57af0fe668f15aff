// The process's own arguments, as UTF-8 texts.
#pragma once

#include <string>
#include <vector>

namespace cli {

/// The name the program was invoked under, and the arguments after it.
struct ProcessArguments {
  std::string program;
  std::vector<std::string> args;
};

/// Reads the arguments; text that is not valid Unicode stays invalid UTF-8 for the parser to
/// report. The program name is the last path component of the invoked file.
ProcessArguments process_arguments(int argc, char** argv);

}  // namespace cli
