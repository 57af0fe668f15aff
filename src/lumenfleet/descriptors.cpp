#include "lumenfleet/descriptors.h"

#include "text/format.h"

#include <algorithm>

namespace lumenfleet {

namespace {

std::string_view plural(std::size_t count) {
  return count == 1 ? "" : "s";
}

}  // namespace

std::size_t descriptors_needed(const InProgress& wanted) {
  return kOwnDescriptors + wanted.jobs + wanted.lookups * kDescriptorsPerLookup;
}

std::optional<InProgress> fit_within(const InProgress& wanted, std::optional<std::size_t> limit) {
  if (!limit || wanted.jobs == 0 || *limit >= descriptors_needed(wanted)) {
    return wanted;
  }
  const std::size_t least = descriptors_needed({1, wanted.lookups > 0 ? 1U : 0U});
  if (*limit < least) {
    return std::nullopt;
  }
  const std::size_t room = *limit - kOwnDescriptors;
  if (wanted.lookups == 0) {
    return InProgress{std::min(wanted.jobs, room), 0};
  }
  // The lookups take up to half the room, the connections what is left, and the lookups then
  // what the connections leave.
  std::size_t lookups =
      std::min(wanted.lookups, std::max<std::size_t>(1, room / 2 / kDescriptorsPerLookup));
  const std::size_t jobs = std::min(wanted.jobs, room - lookups * kDescriptorsPerLookup);
  lookups = std::min(wanted.lookups, (room - jobs) / kDescriptorsPerLookup);
  return InProgress{jobs, lookups};
}

std::string fewer_at_once_text(const InProgress& wanted, const InProgress& fitted,
                               std::size_t limit) {
  std::string text = fmt::format("the open-file limit of {} leaves room for {} of the {} connection{}",
                                 limit, fitted.jobs, wanted.jobs, plural(wanted.jobs));
  if (fitted.lookups < wanted.lookups) {
    text += fmt::format(" and {} of the {} lookup{}", fitted.lookups, wanted.lookups,
                        plural(wanted.lookups));
  }
  text += fmt::format(" at once: running {} at a time", fitted.jobs);
  return text;
}

std::string no_room_text(const InProgress& wanted, std::size_t limit) {
  return fmt::format(
      "the open-file limit of {} leaves no room for a connection: at least {} open files are "
      "needed",
      limit, descriptors_needed({1, wanted.lookups > 0 ? 1U : 0U}));
}

}  // namespace lumenfleet
