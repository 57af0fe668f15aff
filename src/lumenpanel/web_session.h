// One connection to the view as a session of requests, answered one after another: each is read
// within a time bound, answered as respond() says, its body as web_body.h writes it as the socket
// drains; a request for the event stream hands the connection to a stream of its own.
#pragma once

#include <memory>

#include "link/asio.h"
#include "lumenpanel/web_view.h"

namespace lumenpanel {

/// Reads and answers the requests of one accepted connection, which the view counts while it is
/// open.
void start_web_session(tcp::socket socket, std::unique_ptr<OpenConnection> connection);

}  // namespace lumenpanel
