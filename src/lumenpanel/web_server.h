// The view in the browser: a small read-only HTTP server on the event loop that serves the
// page's embedded files, /state.json and a stream of Server-Sent Events. It bounds request
// sizes, open connections (503 past the bound), the time a request may take to arrive and a
// page to read, and what each stream holds for a slow page; answers anything else with 400, 404
// or 405, and changes nothing at the panels.
#pragma once

#include <cstddef>
#include <memory>

#include "link/asio.h"
#include "lumenpanel/fleet.h"
#include "lumenpanel/web_view.h"

namespace lumenpanel {

/// Serves the view on `listener` for as long as the loop runs, its page showing each panel's
/// face in the given shape. The fleet must outlive the loop's run.
std::shared_ptr<WebView> serve_web(tcp::acceptor listener, const Fleet& fleet,
                                   const FaceShape& face);

}  // namespace lumenpanel
