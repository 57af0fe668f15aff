/*
 * Copies argv byte for byte, with no conversion or UTF-8 check.
 */
#include "cli/args.h"

namespace cli {

ProcessArguments process_arguments(int argc, char** argv) {
  ProcessArguments result;
  // An empty argv leaves the program name empty, as does a path ending in a slash.
  if (argc > 0 && argv[0] != nullptr) {
    const std::string path = argv[0];
    const std::size_t slash = path.find_last_of('/');
    result.program = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  for (int i = 1; i < argc; ++i) {
    result.args.emplace_back(argv[i]);
  }
  return result;
}

}  // namespace cli
