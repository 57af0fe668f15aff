/*
 * Budgets a run's open files. descriptors_needed adds up the cost of a workload, fit_within uses
 * that sum to shrink a workload to the limit, and the two text functions word the outcome: a
 * reduced run, or none at all.
 */
#include "lumenfleet/descriptors.h"

#include "text/format.h"

#include <algorithm>

namespace lumenfleet {

namespace {

std::string_view plural(std::size_t count) {
  return count == 1 ? "" : "s";
}

// The least of `wanted` that runs at all: one connection, and one lookup where any is wanted.
InProgress least_of(const InProgress& wanted) {
  return {1, wanted.lookups > 0 ? 1U : 0U};
}

}  // namespace

// With 5 files open, 100 jobs and 40 lookups need 5 + 6 + 3 + 100 + 80 = 194.
std::size_t descriptors_needed(const InProgress& wanted, std::size_t open) {
  return open + kLoopDescriptors + kPassingDescriptors + wanted.jobs +
         wanted.lookups * kDescriptorsPerLookup;
}

std::optional<InProgress> fit_within(const InProgress& wanted, std::size_t open,
                                     std::size_t limit) {
  // Without jobs there is nothing to shrink, so the request is returned whatever the limit.
  if (wanted.jobs == 0 || limit >= descriptors_needed(wanted, open)) {
    return wanted;
  }
  if (limit < descriptors_needed(least_of(wanted), open)) {
    return std::nullopt;
  }
  // Cannot wrap below zero: the check above guarantees room for one job, and for one lookup if
  // wanted.
  const std::size_t room = limit - descriptors_needed({}, open);
  if (wanted.lookups == 0) {
    return InProgress{std::min(wanted.jobs, room), 0};
  }
  // The lookups take up to half the room, the connections what is left, and the lookups then
  // what the connections leave.
  std::size_t lookups =
      std::min(wanted.lookups, std::max<std::size_t>(1, room / 2 / kDescriptorsPerLookup));
  // With room 50 and 40 lookups wanted, lookups first get 12. If 100 jobs are wanted, they get 26
  // and lookups stay at 12; if only 10 are, lookups grow to 20.
  const std::size_t jobs = std::min(wanted.jobs, room - lookups * kDescriptorsPerLookup);
  lookups = std::min(wanted.lookups, (room - jobs) / kDescriptorsPerLookup);
  return InProgress{jobs, lookups};
}

std::string fewer_at_once_text(const InProgress& wanted, const InProgress& fitted,
                               std::size_t limit) {
  std::string text =
      fmt::format("the open-file limit of {} leaves room for {} of the {} connection{}", limit,
                  fitted.jobs, wanted.jobs, plural(wanted.jobs));
  if (fitted.lookups < wanted.lookups) {
    text += fmt::format(" and {} of the {} lookup{}", fitted.lookups, wanted.lookups,
                        plural(wanted.lookups));
  }
  text += fmt::format(" at once: running {} at a time", fitted.jobs);
  return text;
}

// The number quoted is the need of the smallest run, not of the whole request.
std::string no_room_text(const InProgress& wanted, std::size_t open, std::size_t limit) {
  return fmt::format(
      "the open-file limit of {} leaves no room for a connection: {} files are open, and at "
      "least {} are needed",
      limit, open, descriptors_needed(least_of(wanted), open));
}

}  // namespace lumenfleet
