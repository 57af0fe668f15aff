// Where a test build of the simulator panics on purpose: a panic in a panel's request handler or
// in the view's must be reported and end the process with the panic status, as in every program,
// and no request of the shipped simulator can cause one. The simulator links panic_point.cpp,
// which does nothing; the test-only simulator (tests/lumenpanel_probe.cpp) links one that panics
// at the point its environment names.
#pragma once

namespace lumenpanel {

/// The handlers where a test build can panic.
enum class PanicPoint {
  kPanelRequest,  ///< a panel is about to answer a request
  kViewRequest,   ///< the view is about to answer a request it has read
};

/// Nothing in the simulator; a panic in its test build when the test asks for one here.
void panic_point(PanicPoint point);

}  // namespace lumenpanel
