#include "lumenfleet/lookups.h"

#include <system_error>
#include <thread>

#include "diagnostics/panic.h"
#include "lumenfleet/schedule.h"

namespace lumenfleet {

namespace {

// A lookup thread: takes the lookups that wait, one at a time, until the mailbox is closed.
void look_up_names(const std::shared_ptr<LookupMailbox>& mailbox) {
  std::unique_lock hold(mailbox->lock);
  for (;;) {
    while (mailbox->queued.empty() && !mailbox->closed) {
      ++mailbox->idle;
      mailbox->wake.wait(hold);
      --mailbox->idle;
    }
    if (mailbox->closed) {
      --mailbox->threads;
      return;
    }
    auto [lookup, name] = std::move(mailbox->queued.front());
    mailbox->queued.pop_front();
    hold.unlock();
    LookupFound found = net::first_of(net::lookup_host(name.host, name.port, false));
    hold.lock();
    if (mailbox->deliver) {
      mailbox->deliver(lookup, std::move(found));
    }
  }
}

}  // namespace

std::shared_ptr<LookupMailbox> open_lookups(LookupDelivery deliver) {
  auto mailbox = std::make_shared<LookupMailbox>();
  mailbox->deliver = std::move(deliver);
  return mailbox;
}

void start_lookup(const std::shared_ptr<LookupMailbox>& mailbox, std::size_t lookup,
                  net::HostPort name) {
  const std::lock_guard hold(mailbox->lock);
  mailbox->queued.emplace_back(lookup, std::move(name));
  if (mailbox->idle >= mailbox->queued.size()) {
    mailbox->wake.notify_one();
    return;
  }
  if (mailbox->threads >= kMaxLookups) {
    return;  // the next thread to finish takes it
  }
  try {
    diagnostics::start_thread(look_up_names, mailbox).detach();
    ++mailbox->threads;
  } catch (const std::system_error& error) {
    if (mailbox->threads == 0) {
      // No thread will take it: it fails here, as the resolver's own failure would.
      mailbox->queued.pop_back();
      mailbox->deliver(lookup, error.code().message());
    }
  }
}

void close_lookups(LookupMailbox& mailbox) {
  const std::lock_guard hold(mailbox.lock);
  mailbox.closed = true;
  mailbox.deliver = nullptr;
  mailbox.queued.clear();
  mailbox.wake.notify_all();
}

}  // namespace lumenfleet
