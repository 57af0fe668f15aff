// How many connections and lookups a run keeps in progress at once within the open-file limit:
// each connection holds a socket, each lookup a socket to the name server and a file of the
// resolver's, the run's event loop some files of its own, and the process those it held before.
// A limit too low for --jobs runs fewer at a time; one too low for a single connection runs none.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace lumenfleet {

/// The files that a run's event loop makes: its own three, the connections' set and the
/// signals' two.
inline constexpr std::size_t kLoopDescriptors = 6;
/// The files that a moment of the run needs: the time zone's, a library the resolver loads.
inline constexpr std::size_t kPassingDescriptors = 3;
/// What each lookup in progress may hold open: a socket to the name server and a resolver's file.
inline constexpr std::size_t kDescriptorsPerLookup = 2;

/// What a run keeps in progress at once: connections and lookups.
struct InProgress {
  std::size_t jobs = 0;
  std::size_t lookups = 0;
  friend bool operator==(const InProgress&, const InProgress&) = default;
};

/// The open files that `wanted` needs, `open` being open already.
std::size_t descriptors_needed(const InProgress& wanted, std::size_t open);

/// What fits of `wanted` within `limit` open files, `open` being open already: all of it, or
/// fewer connections, and where there are lookups fewer of them too, each at least one; nothing
/// when the limit leaves no room for one connection (and one lookup, where any is wanted).
std::optional<InProgress> fit_within(const InProgress& wanted, std::size_t open,
                                     std::size_t limit);

/// The warning that a run goes on with `fitted` where it was asked for `wanted`, for `limit`.
std::string fewer_at_once_text(const InProgress& wanted, const InProgress& fitted,
                               std::size_t limit);

/// The error that `limit` leaves no room for `wanted` to run at all, `open` being open already.
std::string no_room_text(const InProgress& wanted, std::size_t open, std::size_t limit);

}  // namespace lumenfleet
