// The fleet's schedule as values, apart from its I/O: which runs start, which wait for their
// panel, which host names are looked up, and what an interrupt does. A driver tells it what
// happened (a lookup ended, a run ended, an interrupt) and when, and acts on its decisions.
//
// Each line of a plan or list is a run of lumenctl: a connection of its own and a verdict of its
// own. A panel is its address: the runs of one address go one at a time, in the order they
// joined its queue, and a failed run does not stop the next. Host texts that are equal without a
// name server (numeric forms, leading zeros, the IPv4-mapped form) are one panel from the start,
// in plan order; the runs of a host name join their address's queue when its lookup ends, and
// are reported as a panel of their own under that name. A slot of --jobs is a connection in
// progress: a run that waits for its lookup or for its busy panel takes none.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <limits>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "link/address.h"
#include "link/conversation.h"
#include "link/exchange_rules.h"
#include "lumenfleet/report.h"

namespace lumenfleet {

/// The times a driver tells the schedule of.
using TimePoint = std::chrono::steady_clock::time_point;

/// The most host names looked up at once.
inline constexpr std::size_t kMaxLookups = 32;

/// What a host text names before any name server is asked: an address; the outcome of a text
/// that can name none (it cannot be resolved); or a host name and port to look up.
using HostForm = std::variant<net::PanelAddress, net::Outcome, net::HostPort>;

/// No run: the end of an address's queue.
inline constexpr std::size_t kNoRun = std::numeric_limits<std::size_t>::max();

/// What a lookup ended with: the first address, or the outcome of its failure.
using LookupResult = std::variant<net::PanelAddress, net::Outcome>;

/// One run of the plan, in the schedule.
struct ScheduledRun {
  enum class State {
    kWaiting,  ///< for its lookup, or in its address's queue
    kRunning,  ///< started: connecting or under way
    kDone,
  };
  /// Its host text, by index.
  std::size_t host = 0;
  /// The panel it is reported with.
  std::size_t panel = 0;
  /// Its address's queue, once the address is known, and the run after it there.
  std::optional<std::size_t> queue;
  std::size_t next = kNoRun;
  State state = State::kWaiting;
  /// Its line, and once done its result.
  RunResult result;
  /// When it started, or for the runs of a lookup that failed, when the lookup did; never for
  /// a run that did not start.
  std::optional<TimePoint> started;
  TimePoint ended{};
};

/// A panel as it is reported: an address and the host texts that spell it without a name
/// server, or one host name (or one text that names no address).
struct SchedulePanel {
  /// The host text it is reported under: the first in plan order.
  std::size_t host = 0;
  /// Its runs, in plan order.
  std::vector<std::size_t> runs;
  std::size_t runs_done = 0;
  /// The lookup of its host name, for the panel of a name.
  std::optional<std::size_t> lookup;
  /// When its first run, or its lookup, started.
  std::optional<TimePoint> started;
};

/// The lookup of one host name, for the panel of that name.
struct Lookup {
  enum class State { kQueued, kRunning, kDone };
  std::size_t host = 0;
  std::size_t panel = 0;
  State state = State::kQueued;
  TimePoint started{};
};

/// An address's runs that wait for it, first to last, linked through their `next`; and whether
/// one is under way there.
struct AddressQueue {
  std::size_t first = kNoRun;
  std::size_t last = kNoRun;
  bool busy = false;
};

/// Where a run stands: every run, panel, lookup and address queue.
struct Schedule {
  std::vector<ScheduledRun> runs;
  std::vector<SchedulePanel> panels;
  std::vector<Lookup> lookups;
  /// Each host text's address once it is known: its own for a literal, its lookup's for a name.
  std::vector<std::optional<net::PanelAddress>> addresses;
  /// The queue of each address, as the wire has it (unmapped).
  std::unordered_map<net::PanelAddress, std::size_t, net::AddressHash> queue_of;
  std::vector<AddressQueue> queues;
  /// The runs at the head of a queue whose address is free, to be started in plan order: those
  /// that became ready in plan order, first to last (most do), and the others in a heap whose
  /// top is the first of them.
  std::deque<std::size_t> ready_in_order;
  std::vector<std::size_t> ready_heap;
  /// Connections and lookups in progress at once, at most.
  std::size_t jobs = 1;
  std::size_t lookups_at_once = kMaxLookups;
  std::size_t running = 0;
  std::size_t next_lookup = 0;
  std::size_t lookups_running = 0;
  std::size_t panels_done = 0;
  bool stopping = false;
};

/// What the driver does after an event, in this order: report the runs that ended (each failed
/// one as its event) and the panels that are done, ask the runs in `stops` to stop after their
/// current frame, start the lookups, start the runs.
struct Decisions {
  std::vector<std::size_t> ended;
  std::vector<std::size_t> panels;
  std::vector<std::size_t> stops;
  std::vector<std::size_t> lookups;
  std::vector<std::size_t> starts;
};

/// The schedule of a plan's runs, each given by its host text's index into `hosts` and in plan
/// order, with `lines` their lines, at most `jobs` connections in progress at once. The runs of
/// a text that names no address hold its outcome already.
Schedule make_schedule(const std::vector<HostForm>& hosts,
                       const std::vector<std::size_t>& run_hosts,
                       const std::vector<std::size_t>& lines, std::size_t jobs);

/// The first decisions, at `now`: the runs of texts that name no address end, lookups and runs
/// start.
Decisions start_schedule(Schedule& schedule, TimePoint now);

/// Lookup `lookup` ended at `now` with `result`: its panel's runs join their address's queue,
/// or all end with the failure. After an interrupt, it changes nothing.
Decisions lookup_ended(Schedule& schedule, std::size_t lookup, const LookupResult& result,
                       TimePoint now);

/// Run `run` ended at `now` as `conversation` says (its outcome and counts): its address is free
/// for the next run of its queue.
Decisions run_ended(Schedule& schedule, std::size_t run, const net::Conversation& conversation,
                    TimePoint now);

/// An interrupt at `now`: every run not started ends as not started, lookups are abandoned, and
/// the runs under way are to stop after the verdict on their current frame (or at once, as not
/// started, while they connect). A second interrupt, or one after the last run, changes nothing.
Decisions interrupt(Schedule& schedule, TimePoint now);

/// True once every panel is done.
bool finished(const Schedule& schedule);

/// The address run `run` connects to: its own host text's, as the text gave it.
const net::PanelAddress& run_address(const Schedule& schedule, std::size_t run);

/// Panel `panel`'s result, once it is done, reported under `host`, its host text.
PanelResult panel_result(const Schedule& schedule, std::size_t panel, std::string host);

}  // namespace lumenfleet
