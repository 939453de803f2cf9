#include "server/waiting_room.h"

#include <algorithm>
#include <utility>

#include "server/connection_limits.h"
#include "server/connection_socket.h"
#include "server/request.h"

std::optional<ArrivedRequest> WaitingRoom::admit(UniqueSocket client) {
  // Non-blocking already, as the listening socket it came from: no call is spent on it, since
  // under a flood every call per connection counts.
  const std::uint64_t now = GetTickCount64();
  Waiting waiting{std::move(client), {}, now, now + kWaitingRoomMs};
  switch (readWhatArrived(waiting.socket.get(), waiting.received)) {
    case Arrival::Whole:
      return ArrivedRequest{std::move(waiting.socket), std::move(waiting.received)};
    case Arrival::Gone:
      closeWithReset(waiting.socket);
      return std::nullopt;
    case Arrival::Partial:
      break;
  }
  // The caller asked hasRoom first; should it not have, the newcomer is the one turned away.
  if (waiting_.size() >= kWaitingRoomSize) {
    if (!hasRoom()) {
      closeWithReset(waiting.socket);
      return std::nullopt;
    }
    closeWithReset(waiting_.front().socket);
    waiting_.erase(waiting_.begin());
  }
  waiting_.push_back(std::move(waiting));
  return std::nullopt;
}

bool WaitingRoom::hasRoom() const {
  return waiting_.size() < kWaitingRoomSize ||
         waiting_.front().arrived + kWaitingRoomGraceMs <= GetTickCount64();
}

std::vector<ArrivedRequest> WaitingRoom::wait(SOCKET listening, PendingConnections& pending) {
  // Nobody waits: only a new connection ends the wait.
  if (waiting_.empty()) {
    pending.waitForOne();
    return {};
  }
  fd_set readable;
  FD_ZERO(&readable);
  const bool room = hasRoom();
  if (room) FD_SET(listening, &readable);
  std::uint64_t earliest =
      room || waiting_.empty() ? UINT64_MAX : waiting_.front().arrived + kWaitingRoomGraceMs;
  for (const Waiting& waiting : waiting_) {
    FD_SET(waiting.socket.get(), &readable);
    earliest = std::min(earliest, waiting.deadline);
  }
  const std::uint64_t now = GetTickCount64();
  const std::uint64_t wait = earliest > now ? earliest - now : 0;
  timeval timeout{static_cast<long>(wait / 1000), static_cast<long>(wait % 1000 * 1000)};
  const bool woken = select(0, &readable, nullptr, nullptr, &timeout) > 0;

  std::vector<ArrivedRequest> arrived;
  const std::uint64_t after = GetTickCount64();
  std::erase_if(waiting_, [&](Waiting& waiting) {
    if (woken && FD_ISSET(waiting.socket.get(), &readable)) {
      switch (readWhatArrived(waiting.socket.get(), waiting.received)) {
        case Arrival::Whole:
          arrived.push_back({std::move(waiting.socket), std::move(waiting.received)});
          return true;
        case Arrival::Gone:
          closeWithReset(waiting.socket);
          return true;
        case Arrival::Partial:
          break;
      }
    }
    if (waiting.deadline > after) return false;
    closeWithReset(waiting.socket);
    return true;
  });
  return arrived;
}
