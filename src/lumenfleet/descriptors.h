// How many connections and lookups a run keeps in progress at once within the open-file limit:
// each connection holds a socket, each lookup a socket to the name server and a file of the
// resolver's, and the process some files of its own. A limit too low for --jobs runs fewer at a
// time; one too low for a single connection runs none.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace lumenfleet {

/// The files a run holds besides its connections and lookups: the standard streams, the event
/// loop's three, the connections' set and the signals' two, the log file, and a few that a
/// moment needs (the time zone's file, a library the resolver loads).
inline constexpr std::size_t kOwnDescriptors = 13;
/// What each lookup in progress may hold open: a socket to the name server and a resolver's file.
inline constexpr std::size_t kDescriptorsPerLookup = 2;

/// What a run asks for: connections and lookups at once.
struct InProgress {
  std::size_t jobs = 0;
  std::size_t lookups = 0;
  friend bool operator==(const InProgress&, const InProgress&) = default;
};

/// The open files that `wanted` needs.
std::size_t descriptors_needed(const InProgress& wanted);

/// What fits within `limit` open files (none: no limit) of `wanted`: all of it, or fewer
/// connections, and where there are lookups fewer of them too, each at least one; nothing when
/// the limit leaves no room for one connection (and one lookup, where any is wanted).
std::optional<InProgress> fit_within(const InProgress& wanted, std::optional<std::size_t> limit);

/// The warning that a run goes on with `fitted` where it was asked for `wanted`, for `limit`.
std::string fewer_at_once_text(const InProgress& wanted, const InProgress& fitted,
                               std::size_t limit);

/// The error that `limit` leaves no room for `wanted` to run at all.
std::string no_room_text(const InProgress& wanted, std::size_t limit);

}  // namespace lumenfleet
