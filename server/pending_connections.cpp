#include "server/pending_connections.h"

bool PendingConnections::watch(SOCKET listening) {
  reported_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!reported_.valid() || WSAEventSelect(listening, reported_.get(), FD_ACCEPT) == SOCKET_ERROR)
    return false;
  listening_ = listening;
  return true;
}

void PendingConnections::waitForOne() {
  if (reportUnanswered_) {
    // The last report found nothing to accept, so the socket may never report again: its own
    // readiness decides. A failed select is followed by an accept that finds out why.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listening_, &readable);
    select(0, &readable, nullptr, nullptr, nullptr);
    return;
  }
  // Clears the event and the socket's record together; a connection reported since the last
  // accept is taken at once.
  WSANETWORKEVENTS happened{};
  if (WSAEnumNetworkEvents(listening_, reported_.get(), &happened) != 0 ||
      (happened.lNetworkEvents & FD_ACCEPT) == 0)
    WaitForSingleObject(reported_.get(), INFINITE);
  reportUnanswered_ = true;
}
