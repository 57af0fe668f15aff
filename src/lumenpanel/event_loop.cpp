#include "lumenpanel/event_loop.h"

#include "text/format.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "link/asio.h"
#include "lumenpanel/sockets.h"
#include "platform/clock.h"

namespace lumenpanel {

namespace {

/// How long a listener that could not accept waits before it tries again.
constexpr std::chrono::milliseconds kAcceptRetry{100};

// The loop's reclaimer, kept with the loop as Asio keeps a service: every listener on the loop
// finds it there.
struct Reclaimer : asio::execution_context::service {
  explicit Reclaimer(asio::execution_context& context) : service(context) {}
  void shutdown() override { reclaim = nullptr; }

  /// The key by which Asio finds the service.
  static inline asio::execution_context::id id;
  DescriptorReclaimer reclaim;
};

// Frees a descriptor for `listener` when its accept failed for want of them.
bool reclaimed(tcp::acceptor& listener, const boost::system::error_code& error) {
  if (!net::out_of_descriptors(error)) {
    return false;
  }
  const Reclaimer& reclaimer =
      asio::use_service<Reclaimer>(asio::query(listener.get_executor(), asio::execution::context));
  return reclaimer.reclaim && reclaimer.reclaim();
}

}  // namespace

void reclaim_descriptors_with(asio::io_context& loop, DescriptorReclaimer reclaim) {
  asio::use_service<Reclaimer>(static_cast<asio::execution_context&>(loop)).reclaim =
      std::move(reclaim);
}

std::variant<tcp::acceptor, std::string> listen_at(asio::io_context& loop,
                                                   const tcp::endpoint& endpoint) {
  tcp::acceptor acceptor(loop);
  boost::system::error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (!error) {
    prepare_listener(acceptor);
    acceptor.bind(endpoint, error);
  }
  if (!error) {
    acceptor.listen(asio::socket_base::max_listen_connections, error);
  }
  if (error) {
    return error.message();
  }
  return acceptor;
}

void accept_connections(tcp::acceptor& listener, std::function<void(tcp::socket)> take) {
  listener.async_accept([&listener, take = std::move(take)](boost::system::error_code error,
                                                            tcp::socket socket) mutable {
    if (error == asio::error::operation_aborted) {
      return;
    }
    if (!error) {
      take(std::move(socket));
      accept_connections(listener, std::move(take));
      return;
    }
    if (reclaimed(listener, error)) {
      accept_connections(listener, std::move(take));
      return;
    }
    auto pause = std::make_shared<asio::steady_timer>(listener.get_executor(), kAcceptRetry);
    pause->async_wait(
        [&listener, pause, take = std::move(take)](boost::system::error_code) mutable {
          accept_connections(listener, std::move(take));
        });
  });
}

std::string time_of_day() {
  const std::optional<platform::LocalTime> now = platform::local_time_now();
  if (!now) {
    return "--:--:--.---";
  }
  // Each field's digits written into their place, not formatted: every event takes one.
  std::string text = "00:00:00.000";
  const auto digits = [&text](std::size_t at, std::size_t count, int value) {
    for (std::size_t i = at + count; i-- > at; value /= 10) {
      text[i] = static_cast<char>('0' + value % 10);
    }
  };
  digits(0, 2, now->hour);
  digits(3, 2, now->minute);
  digits(6, 2, now->second);
  digits(9, 3, now->microsecond / 1000);
  return text;
}

}  // namespace lumenpanel
