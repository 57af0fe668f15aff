// The simulator's panic points for the test-only simulator, lumenpanel_probe: the shipped
// simulator's code with these in place of its empty ones. It panics at the point that
// LUMENPANEL_PROBE_PANIC names (panel-request or view-request), so that the end-to-end suite can
// check the report and the exit status of a panic in each handler.
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/panic.h"
#include "lumenpanel/panic_point.h"
#include "platform/environment.h"

namespace lumenpanel {

namespace {

std::string_view point_name(PanicPoint point) {
  switch (point) {
    case PanicPoint::kPanelRequest:
      return "panel-request";
    case PanicPoint::kViewRequest:
      return "view-request";
  }
  return {};
}

}  // namespace

void panic_point(PanicPoint point) {
  static const std::optional<std::string> wanted =
      platform::environment_variable("LUMENPANEL_PROBE_PANIC");
  if (wanted && *wanted == point_name(point)) {
    diagnostics::panic(fmt::format("a panic asked for at {}", *wanted));  // probe: panic point
  }
}

}  // namespace lumenpanel
