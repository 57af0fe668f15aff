// Host names looked up on threads of their own, so that a slow or dead name server holds up only
// the names it is asked; the threads start at the first name, at most kMaxLookups of them. They
// are never waited for: each holds the mailbox they share, whose delivery into the run is cleared
// when the run ends, so that the process may end while a lookup still blocks in the resolver.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>

#include "link/address.h"

namespace lumenfleet {

/// What a lookup found: the first address, or the resolver's error text.
using LookupFound = std::variant<net::PanelAddress, std::string>;

/// Takes lookup `lookup`'s result; called on a lookup thread, under the mailbox's lock.
using LookupDelivery = std::function<void(std::size_t lookup, LookupFound found)>;

/// What the lookup threads share with the run, and with each other.
struct LookupMailbox {
  std::mutex lock;
  std::condition_variable wake;
  /// Lookups that wait for a thread.
  std::deque<std::pair<std::size_t, net::HostPort>> queued;
  std::size_t threads = 0;
  /// Threads that wait for a lookup.
  std::size_t idle = 0;
  /// Empty once the mailbox is closed.
  LookupDelivery deliver;
  bool closed = false;
};

/// A mailbox that delivers through `deliver`, with no thread yet.
std::shared_ptr<LookupMailbox> open_lookups(LookupDelivery deliver);

/// Looks up `name` as lookup `lookup`, on a thread that is idle or else a new one. Where no
/// thread can be started at all, the lookup fails with the system's words for why.
void start_lookup(const std::shared_ptr<LookupMailbox>& mailbox, std::size_t lookup,
                  net::HostPort name);

/// Delivers nothing more and lets every thread end once its lookup does; waits for none.
void close_lookups(LookupMailbox& mailbox);

}  // namespace lumenfleet
