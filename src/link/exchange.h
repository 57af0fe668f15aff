// The conversation with the panel: one connection, one acknowledged reply per frame.
#pragma once

#include <string>
#include <vector>

#include "link/address.h"
#include "link/socket.h"
#include "protocol/frame.h"

/// A request frame and the short text that names it in log messages.
struct LabelledFrame {
  Bytes frame;
  std::string label;
};

/// Sends every frame over one connection and waits for each acknowledgement, then prints "OK".
/// Any failure is logged and ends the process with its status.
void run_frames(const PanelAddress& address, const std::vector<LabelledFrame>& frames);

/// Opens the connection within the connect time-out, or logs and ends the process with status 1.
Connection connect(const PanelAddress& address);

/// Sends one frame and judges its reply; returns only when the panel acknowledged it.
void send_frame(const Connection& connection, const Bytes& frame, const std::string& label);
