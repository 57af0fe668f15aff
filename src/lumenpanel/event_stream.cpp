#include "lumenpanel/event_stream.h"

#include "text/format.h"

#include <array>
#include <boost/asio/write.hpp>
#include <deque>
#include <vector>

#include "lumenpanel/web_json.h"

namespace lumenpanel {

namespace beast = boost::beast;
using boost::system::error_code;

// One live stream and what it holds: the messages being written and those queued behind them.
struct EventStream {
  EventStream(beast::tcp_stream connected, std::unique_ptr<OpenConnection> counted)
      : stream(std::move(connected)), connection(std::move(counted)) {}

  beast::tcp_stream stream;
  std::unique_ptr<OpenConnection> connection;
  SnapshotCursor snapshot;
  /// Live messages waiting behind the snapshot and the messages being written.
  std::deque<SharedMessage> queued;
  /// The messages being written.
  std::vector<SharedMessage> sending;
  /// The bytes of every message in `sending` and `queued`.
  std::size_t held = 0;
  bool writing = false;
  bool open = true;
  std::array<char, 256> ignored{};
};

namespace {

using Stream = std::shared_ptr<EventStream>;

SharedMessage shared(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

// The first kept event numbered `serial` or later, or nothing.
const RecentEvent* kept_from(const WebView& view, std::uint64_t serial) {
  if (view.recent.empty() || serial > view.recent.back().serial) {
    return nullptr;
  }
  // The kept events are numbered one after another.
  const std::uint64_t first = view.recent.front().serial;
  return &*(view.recent.begin() +
            (serial <= first ? 0 : static_cast<std::ptrdiff_t>(serial - first)));
}

void close(EventStream& self) {
  self.open = false;
  self.queued.clear();
  error_code ignored;
  self.stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  self.stream.socket().close(ignored);
}

void write_next(const Stream& self);

void finish_write(const Stream& self, error_code error) {
  self->writing = false;
  for (const SharedMessage& message : self->sending) {
    self->held -= message->size();
  }
  self->sending.clear();
  if (error) {
    close(*self);
  } else {
    write_next(self);
  }
}

// What to write next: the snapshot's next part while it lasts, then everything queued.
bool take_next(EventStream& self) {
  if (SharedMessage part = next_snapshot_part(self.snapshot, *self.connection->view)) {
    if (self.held + part->size() > kMaxStreamBytes) {
      close(self);
      return false;
    }
    self.held += part->size();
    self.sending.push_back(std::move(part));
    return true;
  }
  self.sending.assign(self.queued.begin(), self.queued.end());
  self.queued.clear();
  return !self.sending.empty();
}

// Writes the messages in `sending`; the one write of every message the stream sends, its
// header included.
void write_sending(const Stream& self) {
  self->writing = true;
  std::vector<asio::const_buffer> buffers;
  buffers.reserve(self->sending.size());
  for (const SharedMessage& message : self->sending) {
    buffers.push_back(asio::buffer(*message));
  }
  asio::async_write(self->stream.socket(), buffers,
                    [self](error_code error, std::size_t) { finish_write(self, error); });
}

void write_next(const Stream& self) {
  if (self->writing || !self->open || !take_next(*self)) {
    return;
  }
  write_sending(self);
}

void push(const Stream& self, const SharedMessage& message) {
  if (self->held + message->size() > kMaxStreamBytes) {
    close(*self);
    return;
  }
  self->held += message->size();
  self->queued.push_back(message);
  write_next(self);
}

// A page sends nothing once it streams; what it does send is dropped, and the end of its
// connection ends the stream at once.
void watch_for_close(const Stream& self) {
  self->stream.socket().async_read_some(asio::buffer(self->ignored),
                                        [self](error_code error, std::size_t) {
                                          if (error) {
                                            close(*self);
                                          } else if (self->open) {
                                            watch_for_close(self);
                                          }
                                        });
}

}  // namespace

SharedMessage next_snapshot_part(SnapshotCursor& cursor, const WebView& view) {
  const std::vector<Panel>& panels = view.fleet.panels;
  switch (cursor.stage) {
    case SnapshotStage::kOpening:
      cursor.stage = SnapshotStage::kPanels;
      return shared(fmt::format("retry: {}\n\n", kReconnectMs) +
                    server_sent_event("snapshot", snapshot_json(panels.size(), view.face)));
    case SnapshotStage::kPanels:
      if (cursor.next_panel < panels.size()) {
        const std::size_t index = cursor.next_panel++;
        return shared(server_sent_event("panel", panel_message_json(index, panels[index])));
      }
      cursor.stage = SnapshotStage::kLog;
      return next_snapshot_part(cursor, view);
    case SnapshotStage::kLog:
      if (const RecentEvent* kept = kept_from(view, cursor.next_serial);
          kept != nullptr && kept->serial < cursor.end_serial) {
        cursor.next_serial = kept->serial + 1;
        return kept_message(view, *kept);
      }
      cursor.stage = SnapshotStage::kLive;
      return next_snapshot_part(cursor, view);
    case SnapshotStage::kLive:
      cursor.stage = SnapshotStage::kDone;
      return shared(server_sent_event("live", live_json()));
    case SnapshotStage::kDone:
      return nullptr;
  }
  return nullptr;
}

std::string server_sent_event(std::string_view name, std::string_view data) {
  return fmt::format("event: {}\ndata: {}\n\n", name, data);
}

void start_event_stream(beast::tcp_stream stream, std::unique_ptr<OpenConnection> connection,
                        const http::response_header<>& header) {
  auto self = std::make_shared<EventStream>(std::move(stream), std::move(connection));
  WebView& view = *self->connection->view;
  // The kept events go in the snapshot; every later one comes live, behind it.
  self->snapshot.end_serial = view.next_serial;
  self->snapshot.next_serial = view.recent.empty() ? view.next_serial : view.recent.front().serial;
  view.streams.push_back(self);
  self->stream.expires_never();
  // The header goes first, alone; the snapshot follows as each write completes.
  SharedMessage header_message = shared(header_text(header));
  self->held += header_message->size();
  self->sending.push_back(std::move(header_message));
  write_sending(self);
  watch_for_close(self);
}

void broadcast(WebView& view, const SharedMessage& message) {
  for (auto it = view.streams.begin(); it != view.streams.end();) {
    if (const Stream stream = it->lock(); stream && stream->open) {
      push(stream, message);
      ++it;
    } else {
      it = view.streams.erase(it);
    }
  }
}

}  // namespace lumenpanel
