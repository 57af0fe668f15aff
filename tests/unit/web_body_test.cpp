/*
 * Collects what a body writer produces for each kind of answer and compares it with the state
 * assembled directly. An answer comes from respond, its writer from body_writer, and
 * next_body_bytes is then called until the writer says it is done. HTTP/1.1 gets the state in
 * chunks, which unchunked takes apart and checks, and HTTP/1.0 gets the same bytes plain. The last
 * test covers the kept state parts, which the caller must forget when a panel changes.
 */
#include "lumenpanel/web_body.h"

#include <gtest/gtest.h>

#include <string>

#include "lumenpanel/web_json.h"
#include "text/format.h"

namespace lumenpanel {

namespace {

const WebAsset kAssets[] = {{"/", "text/html; charset=utf-8", "<!DOCTYPE html>"}};

// The version is major times ten plus minor, so 11 is HTTP/1.1 and 10 is HTTP/1.0.
ViewAnswer answer_to(http::verb method, std::string_view target, unsigned version = 11) {
  http::request<http::empty_body> request(method, target, version);
  request.set(http::field::host, "127.0.0.1");
  return respond(request, ViewFacts{true, kAssets});
}

// Every byte that follows the header, and the writes they took.
struct Written {
  std::string bytes;
  std::vector<std::string> writes;
};

Written body_of(const ViewAnswer& answer, const std::vector<Panel>& panels,
                StateParts&& parts = {}) {
  BodyWriter writer = body_writer(answer);
  Written written;
  // The writer says when it is done; an empty write before then would never end.
  while (!writer.done) {
    const std::string_view bytes = next_body_bytes(writer, panels, parts);
    written.bytes += bytes;
    written.writes.emplace_back(bytes);
  }
  // Asking again after the end must give nothing, or bytes would follow the complete body.
  EXPECT_EQ(next_body_bytes(writer, panels, parts), "");
  return written;
}

// The expected state, built panel by panel without batches or kept parts. Each part is appended
// with its index and the whole list at hand.
std::string state_of(const std::vector<Panel>& panels) {
  std::string state(kStateOpening);
  for (std::size_t i = 0; i < panels.size(); ++i) {
    append_state_part(state, panels, i);
  }
  return state += kStateClosing;
}

std::vector<Panel> written_panels(std::size_t count, std::size_t lines) {
  std::vector<Panel> panels(count);
  for (std::size_t i = 0; i < count; ++i) {
    panels[i].address = "127.0.0.1:" + std::to_string(1100 + i);
    // Variables are filled from 1, so number 0 stays unset.
    for (std::size_t line = 1; line <= lines; ++line) {
      panels[i].state.variables[line] = "Departures " + std::to_string(line) + " Praha hl.n.";
    }
  }
  return panels;
}

// The data of a chunked body, each chunk checked; the writes must end with the last chunk.
std::string unchunked(std::string_view body, std::size_t* chunks) {
  std::string data;
  *chunks = 0;
  for (;;) {
    const std::size_t line_end = body.find("\r\n");
    EXPECT_NE(line_end, std::string_view::npos);
    // A chunk's size is in hexadecimal and counts its data only, without the two line ends around
    // it.
    const std::size_t size = std::stoul(std::string(body.substr(0, line_end)), nullptr, 16);
    body.remove_prefix(line_end + 2);
    // Size 0 marks the last chunk. Only the closing empty line may follow, so bytes written after
    // the end fail here.
    if (size == 0) {
      EXPECT_EQ(body, "\r\n") << "the last chunk, with no trailer";
      return data;
    }
    data += body.substr(0, size);
    EXPECT_EQ(body.substr(size, 2), "\r\n");
    body.remove_prefix(size + 2);
    ++*chunks;
  }
}

TEST(BodyWriter, EachAnswersBytesAfterItsHeader) {
  const std::vector<Panel> panels = written_panels(2, 3);
  const std::string state = state_of(panels);
  // The whole body of a small state: the size in hex, the data, then the closing chunk of size 0.
  const std::string one_chunk = fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", state.size(), state);
  const struct {
    const char* name;
    ViewAnswer answer;
    std::string bytes;
  } cases[] = {
      {"a file", answer_to(http::verb::get, "/"), "<!DOCTYPE html>"},
      {"HEAD of a file", answer_to(http::verb::head, "/"), ""},
      {"not found", answer_to(http::verb::get, "/nowhere"), "not found\n"},
      {"the state in one chunk, then the last", answer_to(http::verb::get, "/state.json"),
       one_chunk},
      {"the state to HTTP/1.0, as it is", answer_to(http::verb::get, "/state.json", 10), state},
      {"HEAD of the state: no chunk at all", answer_to(http::verb::head, "/state.json"), ""},
      {"the stream writes its own", answer_to(http::verb::get, "/events"), ""},
  };
  for (const auto& c : cases) {
    const Written written = body_of(c.answer, panels);
    EXPECT_EQ(written.bytes, c.bytes) << c.name;
    // Even an answer without body bytes takes one write, an empty one that sets done. The last
    // chunk travels with the data instead of in a write of its own.
    EXPECT_EQ(written.writes.size(), 1u) << c.name;
  }
}

TEST(BodyWriter, TheStateOfABigFleetGoesInBatchesOfWholePanels) {
  const std::vector<Panel> panels = written_panels(300, 255);
  const std::string state = state_of(panels);
  // Makes sure the state is large enough to need many batches; with a smaller one the checks below
  // would prove little.
  ASSERT_GT(state.size(), 20 * kStateBatchBytes);
  // Panel 1 stands for the largest part. The panels differ only in the port number of the address,
  // and all 300 ports have four digits.
  std::string largest_panel;
  append_state_part(largest_panel, panels, 1);
  for (const unsigned version : {11u, 10u}) {
    const Written written = body_of(answer_to(http::verb::get, "/state.json", version), panels);
    std::size_t chunks = 0;
    EXPECT_EQ(version == 11 ? unchunked(written.bytes, &chunks) : written.bytes, state);
    // If no write exceeds a batch plus one panel, the state needs at least this many, so a writer
    // that sends everything at once fails.
    EXPECT_GT(written.writes.size(), state.size() / (kStateBatchBytes + largest_panel.size()));
    for (const std::string& write : written.writes) {
      // A batch is begun under the bound, so it takes at most one panel past it, and the
      // chunk's own framing.
      EXPECT_LE(write.size(), kStateBatchBytes + largest_panel.size() + 32) << version;
    }
    if (version == 11) {
      // The closing chunk is not counted by unchunked, so equality also means that it shares the
      // last write with data.
      EXPECT_EQ(chunks, written.writes.size()) << "one chunk a write";
    }
  }
}

TEST(BodyWriter, AFleetWithoutPanelsAndAPanelLargerThanABatch) {
  std::vector<Panel> panels = written_panels(3, 0);
  // JSON must write this control character as six characters, so each text of 254 bytes grows to
  // 1524, and variables 1 to 255 alone come to 388,620 bytes for this one panel.
  panels[1].state.variables.fill(std::string(254, '\x01'));
  panels[1].state.variables[0].reset();
  for (const std::vector<Panel>& fleet : {std::vector<Panel>{}, panels}) {
    std::size_t chunks = 0;
    const Written written = body_of(answer_to(http::verb::get, "/state.json"), fleet);
    EXPECT_EQ(unchunked(written.bytes, &chunks), state_of(fleet)) << fleet.size();
  }
}

TEST(StateParts, APanelsPartIsKeptUntilItIsForgottenAndWithinTheBound) {
  std::vector<Panel> panels = written_panels(3, 2);
  std::string first;
  append_state_part(first, panels, 0);
  // The three limits leave room for every part, for exactly the first panel's part, and for none.
  for (const std::size_t limit : {kMaxKeptStateBytes, first.size(), std::size_t{0}}) {
    StateParts parts{.limit = limit};
    const auto state = [&] {
      std::string out(kStateOpening);
      for (std::size_t i = 0; i < panels.size(); ++i) {
        append_kept_state_part(out, parts, panels, i);
      }
      return out += kStateClosing;
    };
    // The round before changed panel 0, so the panels are made afresh for each limit.
    panels = written_panels(3, 2);
    // The first call fills the store as far as the limit allows; parts that do not fit are still
    // written out, so the text is complete at any limit.
    EXPECT_EQ(state(), state_of(panels)) << limit;
    EXPECT_LE(parts.held, limit);
    // A change with no word of it shows only where nothing was kept; once the panel is
    // forgotten, it shows.
    panels[0].state.variables[1] = "Changed";
    // A part exactly as large as the limit is still kept, hence the inclusive comparison.
    const bool kept = limit >= first.size();
    EXPECT_EQ(state().find("Changed") == std::string::npos, kept) << limit;
    // Forgetting must also free the bytes the old part held; otherwise the new one would be
    // counted on top of them.
    forget_state_part(parts, 0);
    EXPECT_EQ(state(), state_of(panels)) << limit;
    EXPECT_LE(parts.held, limit);
    // With a limit of 0 nothing is kept for panel 2, so this also exercises forgetting a part that
    // is not there.
    forget_state_part(parts, 2);
  }
}

}  // namespace

}  // namespace lumenpanel
