#include "lumenpanel/console_close.h"

namespace lumenpanel {

void stop_on_console_close(asio::io_context& /*loop*/) {
  // A closed terminal sends SIGHUP, which ends the simulator as it ends any program.
}

}  // namespace lumenpanel
