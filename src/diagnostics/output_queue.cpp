/*
 * Keeps waiting output within a byte bound and counts what is discarded. queue_item admits an item
 * or makes something give way, and take_items hands over the rest with a note of the count. No
 * function here locks, so threads sharing a queue must hold a lock of their own, and one policy
 * must serve the queue throughout, or bounded_bytes stops matching its items.
 */
#include "diagnostics/output_queue.h"

#include <iterator>
#include <utility>

namespace diagnostics {

bool is_bounded(const OutputPolicy& policy, const OutputItem& item) {
  switch (policy.give_way) {
    case GiveWay::kNewDebugEvents:
      return item.destination == Destination::kEvent && item.level <= Level::kDebug;
    case GiveWay::kOldestItems:
      break;
  }
  return true;
}

bool has_room(const OutputQueue& queue, const OutputPolicy& policy, const OutputItem& item) {
  return !is_bounded(policy, item) || queue.bounded_bytes + item.text.size() <= policy.bound;
}

void queue_item(OutputQueue& queue, const OutputPolicy& policy, OutputItem item) {
  if (is_bounded(policy, item)) {
    // A new debug event gives way to those waiting; any item gives way itself when it alone
    // would pass the bound.
    const bool gives_way_itself = policy.give_way == GiveWay::kNewDebugEvents
                                      ? !has_room(queue, policy, item)
                                      : item.text.size() > policy.bound;
    if (gives_way_itself) {
      ++queue.dropped;
      return;
    }
    // Only the oldest items give way here: every item waiting is bounded then.
    while (!has_room(queue, policy, item)) {
      // The deque cannot run dry here: the item alone fits the bound, so has_room is true once
      // bounded_bytes reaches zero.
      queue.bounded_bytes -= queue.items.front().text.size();
      queue.items.pop_front();
      ++queue.dropped;
    }
    // Must precede the move below, which may leave the text empty.
    queue.bounded_bytes += item.text.size();
  }
  queue.items.push_back(std::move(item));
}

bool is_empty(const OutputQueue& queue) {
  // A count alone keeps the queue non-empty, so that its note still gets taken.
  return queue.items.empty() && queue.dropped == 0;
}

std::vector<OutputItem> take_items(OutputQueue& queue, const OutputPolicy& policy) {
  std::vector<OutputItem> items;
  items.reserve(queue.items.size() + 1);
  const bool note_first = policy.give_way == GiveWay::kOldestItems;
  if (queue.dropped > 0 && note_first) {
    items.push_back(policy.dropped_note(queue.dropped));
  }
  std::move(queue.items.begin(), queue.items.end(), std::back_inserter(items));
  if (queue.dropped > 0 && !note_first) {
    items.push_back(policy.dropped_note(queue.dropped));
  }
  queue = {};
  return items;
}

}  // namespace diagnostics
