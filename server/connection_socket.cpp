#include "server/connection_socket.h"

#include <algorithm>
#include <climits>
#include <string>

#include "server/connection_limits.h"
#include "server/request.h"

ConnectionSocket::ConnectionSocket(UniqueSocket socket, ConnectionTicket& ticket, HANDLE socketEvent)
    : socket_(std::move(socket)), event_(socketEvent), ticket_(ticket) {}

ConnectionSocket::~ConnectionSocket() {
  if (socket_.valid()) abandon();
}

ConnectionSocket::Waited ConnectionSocket::waitForSocket(std::uint64_t deadline, long wanted, long& seen) {
  seen = 0;
  // The event may still be set from the thread's previous connection: that wakes the wait once
  // for nothing, and the calls that follow find nothing to do and wait again. Events that
  // happened before the socket was asked for them are reported at once.
  if (selected_ != wanted) {
    if (WSAEventSelect(socket_.get(), event_, wanted) == SOCKET_ERROR) return Waited::Failed;
    selected_ = wanted;
  }
  const std::uint64_t now = GetTickCount64();
  const DWORD timeout = deadline == UINT64_MAX ? INFINITE
                        : deadline <= now
                            ? 0
                            : static_cast<DWORD>(std::min<std::uint64_t>(deadline - now, INFINITE - 1));
  const HANDLE events[] = {ticket_.stop.get(), event_};
  switch (WaitForMultipleObjects(2, events, FALSE, timeout)) {
    case WAIT_OBJECT_0:
      return Waited::Stopped;
    case WAIT_OBJECT_0 + 1: {
      // Clears the event; the calls that follow find out the rest.
      WSANETWORKEVENTS happened{};
      WSAEnumNetworkEvents(socket_.get(), event_, &happened);
      seen = happened.lNetworkEvents;
      return Waited::Ready;
    }
    case WAIT_TIMEOUT:
      return Waited::TimedOut;
    default:
      return Waited::Failed;
  }
}

ConnectionSocket::Received ConnectionSocket::receive(char* buffer, std::size_t size, std::size_t& got,
                                                     std::uint64_t deadline) {
  got = 0;
  for (;;) {
    const int received =
        recv(socket_.get(), buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
    if (received > 0) {
      got = static_cast<std::size_t>(received);
      ticket_.madeProgress();
      return Received::Data;
    }
    if (received == 0) return Received::Ended;
    if (WSAGetLastError() != WSAEWOULDBLOCK) return Received::Failed;
    long seen = 0;
    switch (waitForSocket(deadline, FD_READ | FD_CLOSE, seen)) {
      case Waited::Ready:
        continue;
      case Waited::TimedOut:
        return Received::TimedOut;
      case Waited::Stopped:
        return Received::Stopped;
      case Waited::Failed:
        return Received::Failed;
    }
  }
}

bool ConnectionSocket::sendAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const int piece = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int sent = send(socket_.get(), bytes.data(), piece, 0);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      ticket_.madeProgress();
      continue;
    }
    if (sent == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) return false;
    // A client that takes its time reading is served as long as it is not crowding others out:
    // the server stops the stalest connection when it has too many.
    long seen = 0;
    if (waitForSocket(UINT64_MAX, FD_WRITE | FD_CLOSE, seen) != Waited::Ready) return false;
  }
  return true;
}

void ConnectionSocket::closeAfterAnswer() {
  // A client that has its whole answer ends the connection at once: the wait comes first, and a
  // client's end with nothing unread before it is closed without reading it (every call counts
  // under Wine). Bytes that came are read, so FD_READ is reported again for the next ones.
  std::uint64_t deadline = GetTickCount64() + kClientEndsFirstMs;
  bool sendingEnded = false;
  std::string drained;
  std::size_t drainedTotal = 0;
  for (;;) {
    long seen = 0;
    switch (waitForSocket(deadline, FD_READ | FD_CLOSE, seen)) {
      case Waited::Ready:
        break;
      case Waited::TimedOut:
        if (sendingEnded) {
          socket_.reset();
          return;
        }
        shutdown(socket_.get(), SD_SEND);
        sendingEnded = true;
        deadline = GetTickCount64() + kDrainMs;
        continue;
      case Waited::Stopped:
      case Waited::Failed:
        return abandon();
    }
    if ((seen & FD_CLOSE) != 0 && (seen & FD_READ) == 0) {
      socket_.reset();
      return;
    }
    if (drained.empty()) drained.resize(16 * 1024);
    for (;;) {
      const int got = recv(socket_.get(), drained.data(), static_cast<int>(drained.size()), 0);
      if (got > 0) {
        drainedTotal += static_cast<std::size_t>(got);
        if (drainedTotal > kMaxDrainedBytes) return abandon();
        continue;
      }
      if (got == 0) {
        socket_.reset();
        return;
      }
      if (WSAGetLastError() != WSAEWOULDBLOCK) return abandon();
      break;
    }
  }
}

Arrival readWhatArrived(SOCKET socket, std::string& received) {
  for (;;) {
    const std::size_t length = received.size();
    if (length >= kMaxRequestBytes) return Arrival::Whole;
    received.resize(kMaxRequestBytes);
    const int got = recv(socket, received.data() + length, static_cast<int>(kMaxRequestBytes - length), 0);
    received.resize(length + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got > 0) {
      if (headerBlockEnded(received)) return Arrival::Whole;
      continue;
    }
    if (got == 0) return length > 0 ? Arrival::Whole : Arrival::Gone;
    return WSAGetLastError() == WSAEWOULDBLOCK ? Arrival::Partial : Arrival::Gone;
  }
}

std::optional<std::size_t> sendWhatFits(SOCKET socket, std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const int piece = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, INT_MAX));
    const int result = send(socket, bytes.data() + sent, piece, 0);
    if (result > 0) {
      sent += static_cast<std::size_t>(result);
      continue;
    }
    if (result == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) break;
    return std::nullopt;
  }
  return sent;
}

void closeWithReset(UniqueSocket& socket) {
  const linger immediately{1, 0};
  setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&immediately),
             sizeof immediately);
  socket.reset();
}

void ConnectionSocket::abandon() {
  closeWithReset(socket_);
}
