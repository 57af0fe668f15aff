#include "lumenpanel/panic_point.h"

namespace lumenpanel {

void panic_point(PanicPoint /*point*/) {}

}  // namespace lumenpanel
