/*
 * Hands out a limited number of places to connections. admit gives each a ticket with a stop event
 * and, when all places are taken, signals and removes the one connectionToStop picks; the lease it
 * returns calls leave when destroyed. Tickets and spare events share one lock, and an event goes
 * back to the spares only if its ticket was still listed.
 */
#include "server/connection_slots.h"

#include <algorithm>

#include <utility>

#include "server/connection_limits.h"
#include "server/slim_lock.h"

ConnectionLease::ConnectionLease(std::shared_ptr<ConnectionSlots> slots,
                                 std::shared_ptr<ConnectionTicket> ticket)
    : slots_(std::move(slots)), ticket_(std::move(ticket)) {}

ConnectionLease::~ConnectionLease() {
  // A lease that was moved from holds null pointers and gives nothing back.
  if (slots_ && ticket_) slots_->leave(ticket_.get());
}

ConnectionSlots::Tickets::iterator connectionToStop(ConnectionSlots::Tickets& tickets, std::uint64_t now) {
  const auto stalestWhere = [&tickets](auto may) {
    auto chosen = tickets.end();
    for (auto it = tickets.begin(); it != tickets.end(); ++it) {
      if (may(**it) &&
          (chosen == tickets.end() || (*it)->lastProgress.load() < (*chosen)->lastProgress.load()))
        chosen = it;
    }
    return chosen;
  };
  const auto waiting =
      stalestWhere([](const ConnectionTicket& ticket) { return !ticket.requestWhole.load(); });
  if (waiting != tickets.end()) return waiting;
  // With now at 10000, a last byte at 8000 counts as stalled and one at 8001 does not.
  return stalestWhere(
      [now](const ConnectionTicket& ticket) { return ticket.lastProgress.load() + kStalledAnswerMs <= now; });
}

std::unique_ptr<ConnectionLease> ConnectionSlots::admit() {
  auto ticket = std::make_shared<ConnectionTicket>();
  {
    const ExclusiveSlimLock lock(lock_);
    if (!spareStops_.empty()) {
      ticket->stop = std::move(spareStops_.back());
      spareStops_.pop_back();
    }
  }
  if (!ticket->stop.valid()) ticket->stop = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!ticket->stop.valid()) return nullptr;
  // Left at 0, lastProgress would make the new ticket look the stalest of all.
  ticket->madeProgress();
  {
    const ExclusiveSlimLock lock(lock_);
    if (tickets_.size() >= capacity_) {
      const auto stopped = connectionToStop(tickets_, GetTickCount64());
      if (stopped == tickets_.end()) return nullptr;
      // The ticket keeps its event alive while the stopped thread still waits on it.
      SetEvent((*stopped)->stop.get());
      // leave then finds no such ticket, so the set event never reaches the spares.
      tickets_.erase(stopped);
    }
    tickets_.push_back(ticket);
  }
  return std::make_unique<ConnectionLease>(shared_from_this(), std::move(ticket));
}

std::size_t ConnectionSlots::served() const {
  const SharedSlimLock lock(lock_);
  return tickets_.size();
}

void ConnectionSlots::leave(ConnectionTicket* ticket) {
  const ExclusiveSlimLock lock(lock_);
  // Still among those served: never stopped, so its event is unset and nobody will set it.
  if (std::erase_if(tickets_, [ticket](const auto& held) { return held.get() == ticket; }) > 0 &&
      spareStops_.size() < capacity_) {
    // The lease still holds the ticket here, so the pointer outlives the erased entry.
    spareStops_.push_back(std::move(ticket->stop));
  }
}
