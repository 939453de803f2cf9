#pragma once
// The connections being served at once, and room for a new one when there are too many.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/unique_handle.h"

// What the server knows of one connection being served: whether its request has come whole, when
// a byte last moved on it, and the event that asks its thread to stop.
struct ConnectionTicket {
  UniqueHandle stop;
  std::atomic<std::uint64_t> lastProgress{0};  // GetTickCount64 of the last byte received or sent
  std::atomic<bool> requestWhole{false};

  void madeProgress() { lastProgress.store(GetTickCount64()); }
};

class ConnectionSlots;

// A connection's place among those served; gives it back when destroyed.
class ConnectionLease {
 public:
  ConnectionLease(std::shared_ptr<ConnectionSlots> slots, std::shared_ptr<ConnectionTicket> ticket);
  ConnectionLease(ConnectionLease&&) noexcept = default;
  ConnectionLease& operator=(ConnectionLease&&) noexcept = default;
  ~ConnectionLease();

  ConnectionTicket& ticket() const { return *ticket_; }

 private:
  std::shared_ptr<ConnectionSlots> slots_;
  std::shared_ptr<ConnectionTicket> ticket_;
};

class ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots> {
 public:
  using Tickets = std::vector<std::shared_ptr<ConnectionTicket>>;

  explicit ConnectionSlots(std::size_t capacity) : capacity_(capacity) {}

  // A place for a new connection, or nothing when the system has no event for it or every place
  // holds a request being answered. When capacity connections are served already, one of them is
  // asked to stop and loses its place, so that a flood can never keep the page's own requests out:
  // the one that has gone longest without a byte among those still waiting for their request,
  // else among those whose answer has stalled (no byte moved for kStalledAnswerMs: a client that
  // reads nothing). A request that is whole and moving is never stopped.
  std::unique_ptr<ConnectionLease> admit();

  std::size_t served() const;

 private:
  friend class ConnectionLease;
  void leave(ConnectionTicket* ticket);

  const std::size_t capacity_;
  mutable SRWLOCK lock_ = SRWLOCK_INIT;
  Tickets tickets_;
  // Stop events of connections that ended without being stopped, unset, for the next ones: each
  // event made and closed costs two system calls.
  std::vector<UniqueHandle> spareStops_;
};

// The connection that loses its place when a new one needs it (see admit), or end() for none.
ConnectionSlots::Tickets::iterator connectionToStop(ConnectionSlots::Tickets& tickets, std::uint64_t now);
