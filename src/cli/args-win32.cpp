#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include "cli/args.h"
#include "platform/wide-win32.h"

namespace cli {

// The arguments come from the UTF-16 command line, so that any text typed in a console arrives
// intact; argv, in the ANSI code page, would lose what that code page lacks.
ProcessArguments process_arguments(int /*argc*/, char** /*argv*/) {
  ProcessArguments result;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    return result;
  }
  if (count > 0) {
    const std::string path = platform::narrow(wide[0]);
    const std::size_t separator = path.find_last_of("/\\");
    result.program = separator == std::string::npos ? path : path.substr(separator + 1);
  }
  for (int i = 1; i < count; ++i) {
    result.args.push_back(platform::narrow(wide[i]));
  }
  LocalFree(wide);
  return result;
}

}  // namespace cli
