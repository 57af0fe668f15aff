/*
 * Keeps each panel's JSON text under a byte budget: appending makes and stores a part that is not
 * there, and forgetting one gives its bytes back to the budget.
 */
#include "lumenpanel/state_parts.h"

#include "lumenpanel/web_json.h"

namespace lumenpanel {

void append_kept_state_part(std::string& out, StateParts& parts, const std::vector<Panel>& panels,
                            std::size_t index) {
  if (parts.kept.size() != panels.size()) {
    parts.kept.resize(panels.size());
  }
  std::optional<std::string>& kept = parts.kept[index];
  if (!kept) {
    const std::size_t start = out.size();
    append_state_part(out, panels, index);
    const std::size_t size = out.size() - start;
    // A part over the budget has already gone into the output; it is just not stored, so the next
    // call makes it again.
    if (parts.held + size <= parts.limit) {
      kept.emplace(out, start, size);
      parts.held += size;
    }
    return;
  }
  out += *kept;
}

void forget_state_part(StateParts& parts, std::size_t index) {
  if (index < parts.kept.size() && parts.kept[index]) {
    parts.held -= parts.kept[index]->size();
    parts.kept[index].reset();
  }
}

}  // namespace lumenpanel
