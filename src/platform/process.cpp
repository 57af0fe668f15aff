/*
 * Ends the process through std::exit, which does not destroy the callers' local objects.
 */
#include "platform/process.h"

#include <cstdlib>

namespace platform {

void end_process(int status) {
  std::exit(status);
}

}  // namespace platform
