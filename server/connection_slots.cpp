#include "server/connection_slots.h"

#include <algorithm>

#include <utility>
#include "server/connection_limits.h"

ConnectionLease::ConnectionLease(std::shared_ptr<ConnectionSlots> slots,
                                 std::shared_ptr<ConnectionTicket> ticket)
    : slots_(std::move(slots)), ticket_(std::move(ticket)) {}

ConnectionLease::~ConnectionLease() {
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
  return stalestWhere(
      [now](const ConnectionTicket& ticket) { return ticket.lastProgress.load() + kStalledAnswerMs <= now; });
}

std::unique_ptr<ConnectionLease> ConnectionSlots::admit() {
  auto ticket = std::make_shared<ConnectionTicket>();
  ticket->stop = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!ticket->stop.valid()) return nullptr;
  ticket->madeProgress();
  {
    const std::lock_guard lock(mutex_);
    if (tickets_.size() >= capacity_) {
      const auto stopped = connectionToStop(tickets_, GetTickCount64());
      if (stopped == tickets_.end()) return nullptr;
      // The ticket keeps its event alive while the stopped thread still waits on it.
      SetEvent((*stopped)->stop.get());
      tickets_.erase(stopped);
    }
    tickets_.push_back(ticket);
  }
  return std::make_unique<ConnectionLease>(shared_from_this(), std::move(ticket));
}

std::size_t ConnectionSlots::served() const {
  const std::lock_guard lock(mutex_);
  return tickets_.size();
}

void ConnectionSlots::leave(const ConnectionTicket* ticket) {
  const std::lock_guard lock(mutex_);
  std::erase_if(tickets_, [ticket](const auto& held) { return held.get() == ticket; });
}
