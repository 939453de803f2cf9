#pragma once
// The connections being served at once, and room for a new one when there are too many.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/unique_handle.h"

// What the server knows of one connection being served: when a byte last moved on it, and the
// event that asks its thread to stop.
struct ConnectionTicket {
  UniqueHandle stop;
  std::atomic<std::uint64_t> lastProgress{0};  // GetTickCount64 of the last byte received or sent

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
  explicit ConnectionSlots(std::size_t capacity) : capacity_(capacity) {}

  // A place for a new connection, or nothing when the system has no event for it. When capacity
  // connections are served already, the one that has gone longest without a byte moving (an idle
  // or stalled one, under a flood the flood's own) is asked to stop and loses its place, so that a
  // flood can never keep the page's own requests out.
  std::unique_ptr<ConnectionLease> admit();

  std::size_t served() const;

 private:
  friend class ConnectionLease;
  void leave(const ConnectionTicket* ticket);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<ConnectionTicket>> tickets_;
};
