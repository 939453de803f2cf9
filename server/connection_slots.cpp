#include "server/connection_slots.h"

#include <algorithm>
#include <utility>

ConnectionLease::ConnectionLease(std::shared_ptr<ConnectionSlots> slots,
                                 std::shared_ptr<ConnectionTicket> ticket)
    : slots_(std::move(slots)), ticket_(std::move(ticket)) {}

ConnectionLease::~ConnectionLease() {
  if (slots_ && ticket_) slots_->leave(ticket_.get());
}

std::unique_ptr<ConnectionLease> ConnectionSlots::admit() {
  auto ticket = std::make_shared<ConnectionTicket>();
  ticket->stop = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!ticket->stop.valid()) return nullptr;
  ticket->madeProgress();
  {
    const std::lock_guard lock(mutex_);
    if (tickets_.size() >= capacity_ && !tickets_.empty()) {
      const auto stalest = std::min_element(
          tickets_.begin(), tickets_.end(),
          [](const auto& a, const auto& b) { return a->lastProgress.load() < b->lastProgress.load(); });
      // The ticket keeps its event alive while the stopped thread still waits on it.
      SetEvent((*stalest)->stop.get());
      tickets_.erase(stalest);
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
