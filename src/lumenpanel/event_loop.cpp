#include "lumenpanel/event_loop.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "lumenpanel/sockets.h"
#include "platform/clock.h"

namespace {

/// How long a listener that could not accept waits before it tries again.
constexpr std::chrono::milliseconds kAcceptRetry{100};

}  // namespace

tcp::endpoint endpoint_of(const PanelAddress& address) {
  if (address.ipv6) {
    asio::ip::address_v6::bytes_type bytes{};
    std::copy(address.ip.begin(), address.ip.end(), bytes.begin());
    return {asio::ip::address_v6(bytes, address.scope_id), address.port};
  }
  asio::ip::address_v4::bytes_type bytes{};
  std::copy_n(address.ip.begin(), bytes.size(), bytes.begin());
  return {asio::ip::address_v4(bytes), address.port};
}

PanelAddress address_of(const tcp::endpoint& endpoint) {
  PanelAddress address;
  address.port = endpoint.port();
  if (endpoint.address().is_v6()) {
    const asio::ip::address_v6 v6 = endpoint.address().to_v6();
    const auto bytes = v6.to_bytes();
    address.ipv6 = true;
    std::copy(bytes.begin(), bytes.end(), address.ip.begin());
    address.scope_id = static_cast<std::uint32_t>(v6.scope_id());
  } else {
    const auto bytes = endpoint.address().to_v4().to_bytes();
    std::copy(bytes.begin(), bytes.end(), address.ip.begin());
  }
  return address;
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
    auto pause = std::make_shared<asio::steady_timer>(listener.get_executor(), kAcceptRetry);
    pause->async_wait(
        [&listener, pause, take = std::move(take)](boost::system::error_code) mutable {
          accept_connections(listener, std::move(take));
        });
  });
}

std::string time_of_day() {
  const std::optional<LocalTime> now = local_time_now();
  if (!now) {
    return "--:--:--.---";
  }
  return fmt::format("{:02}:{:02}:{:02}.{:03}", now->hour, now->minute, now->second,
                     now->microsecond / 1000);
}
