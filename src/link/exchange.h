// lumenctl's conversation with the panel: one connection, one acknowledged reply per frame, in
// the order of link/conversation.h, driven with blocking sockets; a failure is logged as one
// event and ends the process with status 1.
#pragma once

#include <string>
#include <vector>

#include "link/address.h"
#include "link/exchange_rules.h"
#include "link/socket.h"
#include "protocol/frame.h"

namespace net {

/// Sends every frame over one connection and waits for each acknowledgement, then prints "OK".
/// Any failure is logged and ends the process with its status.
void run_frames(const PanelAddress& address, const std::vector<LabelledFrame>& frames);

/// Opens the connection within the connect time-out, or logs and ends the process with status 1.
Connection connect(const PanelAddress& address);

/// Sends one frame and judges its reply; returns only when the panel acknowledged it.
void send_frame(const Connection& connection, const protocol::Bytes& frame,
                const std::string& label);

/// Logs the event of a failed outcome and ends the process with status 1, also when the filter
/// drops the event.
[[noreturn]] void end_with(const Outcome& outcome);

}  // namespace net
