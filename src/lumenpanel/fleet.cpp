#include "lumenpanel/fleet.h"

#include "text/format.h"

#include <algorithm>
#include <array>
#include <boost/asio/write.hpp>
#include <chrono>
#include <memory>

namespace lumenpanel {

namespace {

/// A request frame never grows past this; beyond it the bytes so far are judged as they are.
constexpr std::size_t kMaxRequestBytes = std::size_t{64} * 1024;
/// The highest TCP port.
constexpr std::uint32_t kMaxPort = 65535;

using boost::system::error_code;

// One client's connection to one panel. Requests are taken one at a time, in order: the next is
// read or taken only once the last one has been answered.
struct PanelConnection {
  PanelConnection(tcp::socket connected, Fleet& owner, std::size_t index)
      : socket(std::move(connected)), timer(socket.get_executor()), fleet(owner), panel(index) {}

  tcp::socket socket;
  asio::steady_timer timer;
  Fleet& fleet;
  std::size_t panel;
  protocol::Bytes pending;
  std::array<std::uint8_t, 4096> chunk{};
  protocol::Bytes reply;
  std::int64_t served = 0;
};

using Connection = std::shared_ptr<PanelConnection>;

void take_next(const Connection& self);

void read_more(const Connection& self) {
  self->socket.async_read_some(
      asio::buffer(self->chunk), [self](error_code error, std::size_t count) {
        if (error) {
          return;  // the client closed, or the loop is ending
        }
        self->pending.insert(self->pending.end(), self->chunk.begin(),
                             self->chunk.begin() + static_cast<long>(count));
        take_next(self);
      });
}

void close_on_purpose(PanelConnection& self) {
  self.fleet.sink({.panel = self.panel,
                   .time = time_of_day(),
                   .note = fmt::format("closing the connection after {} request{} (--close-after)",
                                       self.served, self.served == 1 ? "" : "s")});
  error_code ignored;
  self.socket.shutdown(tcp::socket::shutdown_both, ignored);
  self.socket.close(ignored);
}

void after_answer(const Connection& self) {
  const std::optional<std::int64_t>& close_after =
      self->fleet.panels[self->panel].behaviour.close_after;
  if (close_after && self->served >= *close_after) {
    close_on_purpose(*self);
    return;
  }
  take_next(self);
}

void answer(const Connection& self, const protocol::Bytes& request) {
  Panel& target = self->fleet.panels[self->panel];
  RequestOutcome outcome = handle_request(target.state, request, target.behaviour);
  ++self->served;
  const bool replying = outcome.reply.has_value();
  if (replying) {
    self->reply = std::move(*outcome.reply);
  }
  self->fleet.sink(
      {.panel = self->panel, .time = time_of_day(), .explanation = std::move(outcome.explanation)});
  if (!replying) {
    after_answer(self);
    return;
  }
  asio::async_write(self->socket, asio::buffer(self->reply),
                    [self](error_code error, std::size_t /*count*/) {
                      if (!error) {
                        after_answer(self);
                      }
                    });
}

void take_next(const Connection& self) {
  std::optional<protocol::Bytes> request = take_request(self->pending);
  if (!request) {
    read_more(self);
    return;
  }
  const PanelBehaviour& behaviour = self->fleet.panels[self->panel].behaviour;
  if (behaviour.delay.count() == 0) {
    answer(self, *request);
    return;
  }
  self->timer.expires_after(behaviour.delay);
  self->timer.async_wait([self, frame = std::move(*request)](error_code error) {
    if (!error) {
      answer(self, frame);
    }
  });
}

}  // namespace

std::variant<std::vector<tcp::acceptor>, std::string> open_panel_listeners(
    asio::io_context& loop, const net::PanelAddress& first, std::size_t count) {
  if (first.port != 0 && first.port + count - 1 > kMaxPort) {
    return fmt::format("{} panels from port {} would pass port {}", count, first.port, kMaxPort);
  }
  std::vector<tcp::acceptor> listeners;
  listeners.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    net::PanelAddress address = first;
    if (first.port != 0) {
      address.port = static_cast<std::uint16_t>(first.port + i);
    }
    auto listener = listen_at(loop, net::endpoint_of(address));
    if (auto* error = std::get_if<std::string>(&listener)) {
      return fmt::format("cannot listen on {}: {}", net::address_text(address), *error);
    }
    listeners.push_back(std::get<tcp::acceptor>(std::move(listener)));
  }
  return listeners;
}

void serve_panels(Fleet& fleet) {
  for (std::size_t panel = 0; panel < fleet.listeners.size(); ++panel) {
    accept_connections(fleet.listeners[panel], [&fleet, panel](tcp::socket socket) {
      auto connection = std::make_shared<PanelConnection>(std::move(socket), fleet, panel);
      const std::optional<std::int64_t>& close_after = fleet.panels[panel].behaviour.close_after;
      if (close_after && *close_after == 0) {
        close_on_purpose(*connection);
      } else {
        take_next(connection);
      }
    });
  }
}

std::optional<protocol::Bytes> take_request(protocol::Bytes& pending) {
  const auto end = std::find(pending.begin(), pending.end(), protocol::kEndDelimiter);
  if (end == pending.end() && pending.size() < kMaxRequestBytes) {
    return std::nullopt;
  }
  const auto stop = end == pending.end() ? pending.end() : end + 1;
  protocol::Bytes request(pending.begin(), stop);
  pending.erase(pending.begin(), stop);
  // `request` is a copy; it holds no iterator into `pending`.
  // cppcheck-suppress invalidContainer
  return request;
}

}  // namespace lumenpanel
