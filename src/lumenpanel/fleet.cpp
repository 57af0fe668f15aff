#include "lumenpanel/fleet.h"

#include "text/format.h"

#include <algorithm>
#include <array>
#include <boost/asio/write.hpp>
#include <chrono>
#include <memory>

#include "lumenpanel/panic_point.h"

namespace lumenpanel {

namespace {

/// A request frame never grows past this; beyond it the bytes so far are judged as they are.
constexpr std::size_t kMaxRequestBytes = std::size_t{64} * 1024;
/// The highest TCP port.
constexpr std::uint32_t kMaxPort = 65535;

using boost::system::error_code;
using Clock = std::chrono::steady_clock;

}  // namespace

// One client's connection to one panel. Requests are taken one at a time, in order: the next is
// read or taken only once the last one has been answered. While it is open it is listed among
// its panel's clients, by when it was last active.
struct PanelConnection {
  PanelConnection(tcp::socket connected, Fleet& owner, std::size_t index)
      : socket(std::move(connected)), fleet(owner), panel(index) {}

  tcp::socket socket;
  /// Holds back the answers that --delay asks for; made for the first of them.
  std::optional<asio::steady_timer> delay;
  Fleet& fleet;
  std::size_t panel;
  protocol::Bytes pending;
  std::array<std::uint8_t, 4096> chunk{};
  protocol::Bytes reply;
  std::int64_t served = 0;
  /// When a byte last arrived, or an answer was last given.
  Clock::time_point active;
  /// A request has been taken and its answer is not given yet, so the connection is not idle.
  bool owed = false;
  /// Its place among its panel's clients, while it is open.
  std::optional<std::list<PanelConnection*>::iterator> listed;
};

namespace {

using Connection = std::shared_ptr<PanelConnection>;

std::list<PanelConnection*>& clients_of(const PanelConnection& self) {
  return self.fleet.clients[self.panel].by_activity;
}

// The first of a panel's clients that is owed no reply: the one idle longest.
PanelConnection* longest_idle(const PanelClients& clients) {
  const auto idle = std::find_if(clients.by_activity.begin(), clients.by_activity.end(),
                                 [](const PanelConnection* client) { return !client->owed; });
  return idle == clients.by_activity.end() ? nullptr : *idle;
}

// Something happened on the connection: it becomes its panel's most recently active.
void touch(PanelConnection& self) {
  self.active = Clock::now();
  if (self.listed) {
    clients_of(self).splice(clients_of(self).end(), clients_of(self), *self.listed);
  }
}

// The connection is closed or lost: it is no longer its panel's client.
void leave(PanelConnection& self) {
  if (self.listed) {
    clients_of(self).erase(*self.listed);
    self.listed.reset();
    --self.fleet.clients_open;
  }
}

// Says why the connection is closed, and closes it; what is under way on it ends aborted.
void close_connection(PanelConnection& self, std::string note) {
  self.fleet.sink({.panel = self.panel, .time = time_of_day(), .note = std::move(note)});
  leave(self);
  error_code ignored;
  self.socket.shutdown(tcp::socket::shutdown_both, ignored);
  self.socket.close(ignored);
}

void close_on_purpose(PanelConnection& self) {
  close_connection(self, fmt::format("closing the connection after {} request{} (--close-after)",
                                     self.served, self.served == 1 ? "" : "s"));
}

void sweep_when_due(Fleet& fleet, std::size_t panel);

// Closes the panel's connections that have been idle for the time-out, or longer.
void close_idle(Fleet& fleet, std::size_t panel) {
  const Clock::time_point now = Clock::now();
  std::list<PanelConnection*>& clients = fleet.clients[panel].by_activity;
  for (auto it = clients.begin(); it != clients.end();) {
    PanelConnection& client = **it++;  // past it before the close takes it off the list
    if (client.owed) {
      continue;
    }
    if (now - client.active < fleet.idle_timeout) {
      return;  // the rest have been active since
    }
    close_connection(client, fmt::format("closing the connection after {} s idle (--idle-timeout)",
                                         fleet.idle_timeout.count()));
  }
}

// Sets the panel's sweep, unless it is set or the panel has no clients: for when the one idle
// longest reaches the time-out, or a time-out from now while every client is owed a reply.
void sweep_when_due(Fleet& fleet, std::size_t panel) {
  PanelClients& clients = fleet.clients[panel];
  if (clients.sweep_set || clients.by_activity.empty()) {
    return;
  }
  const PanelConnection* idle = longest_idle(clients);
  clients.sweep.expires_at((idle != nullptr ? idle->active : Clock::now()) + fleet.idle_timeout);
  clients.sweep_set = true;
  clients.sweep.async_wait([&fleet, panel](error_code error) {
    fleet.clients[panel].sweep_set = false;
    if (!error) {
      close_idle(fleet, panel);
      sweep_when_due(fleet, panel);
    }
  });
}

// A new connection: the panel's most recently active client.
void join(PanelConnection& self) {
  self.active = Clock::now();
  self.listed = clients_of(self).insert(clients_of(self).end(), &self);
  ++self.fleet.clients_open;
  sweep_when_due(self.fleet, self.panel);
}

void take_next(const Connection& self);

void read_more(const Connection& self) {
  self->socket.async_read_some(
      asio::buffer(self->chunk), [self](error_code error, std::size_t count) {
        if (error) {
          leave(*self);  // the client closed, or the connection was closed here
          return;
        }
        touch(*self);
        self->pending.insert(self->pending.end(), self->chunk.begin(),
                             self->chunk.begin() + static_cast<long>(count));
        take_next(self);
      });
}

void after_answer(const Connection& self) {
  self->owed = false;
  touch(*self);
  const std::optional<std::int64_t>& close_after =
      self->fleet.panels[self->panel].behaviour.close_after;
  if (close_after && self->served >= *close_after) {
    close_on_purpose(*self);
    return;
  }
  take_next(self);
}

void answer(const Connection& self, const protocol::Bytes& request) {
  panic_point(PanicPoint::kPanelRequest);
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
                      if (error) {
                        leave(*self);
                        return;
                      }
                      after_answer(self);
                    });
}

void take_next(const Connection& self) {
  std::optional<protocol::Bytes> request = take_request(self->pending);
  if (!request) {
    read_more(self);
    return;
  }
  self->owed = true;
  const PanelBehaviour& behaviour = self->fleet.panels[self->panel].behaviour;
  if (behaviour.delay.count() == 0) {
    answer(self, *request);
    return;
  }
  if (!self->delay) {
    self->delay.emplace(self->socket.get_executor());
  }
  self->delay->expires_after(behaviour.delay);
  self->delay->async_wait([self, frame = std::move(*request)](error_code error) {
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
  fleet.clients.reserve(fleet.listeners.size());
  for (tcp::acceptor& listener : fleet.listeners) {
    fleet.clients.emplace_back(listener.get_executor());
  }
  for (std::size_t panel = 0; panel < fleet.listeners.size(); ++panel) {
    accept_connections(fleet.listeners[panel], [&fleet, panel](tcp::socket socket) {
      auto connection = std::make_shared<PanelConnection>(std::move(socket), fleet, panel);
      join(*connection);
      if (fleet.clients_open > fleet.max_clients) {
        shed_longest_idle(fleet);
      }
      const std::optional<std::int64_t>& close_after = fleet.panels[panel].behaviour.close_after;
      if (close_after && *close_after == 0) {
        close_on_purpose(*connection);
      } else {
        take_next(connection);
      }
    });
  }
}

bool shed_longest_idle(Fleet& fleet) {
  PanelConnection* longest = nullptr;
  for (const PanelClients& clients : fleet.clients) {
    PanelConnection* idle = longest_idle(clients);
    if (idle != nullptr && (longest == nullptr || idle->active < longest->active)) {
      longest = idle;
    }
  }
  if (longest == nullptr) {
    return false;
  }
  const std::chrono::duration<double> idle = Clock::now() - longest->active;
  close_connection(*longest, fmt::format("closing the connection, idle the longest ({:.1f} s), "
                                         "to free a descriptor for a new one",
                                         idle.count()));
  return true;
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
