#pragma once
// Connections that arrive while the server is busy: the listener itself reads their first bytes,
// without a thread, and only one whose request has come whole is given a thread (taking the
// stalest connection's place when there are too many). Under a flood of connections that send
// nothing or half a request, a page's own request is thus served at once, and the flood costs no
// threads.
#include <winsock2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_socket.h"
#include "server/pending_connections.h"

// A connection whose request text has come whole (its header block, or as much as the size limit
// allows, or all that the client sent before ending its side).
struct ArrivedRequest {
  UniqueSocket socket;
  std::string received;
};

class WaitingRoom {
 public:
  // Takes a connection in (a non-blocking one); gives it back at once when its request has
  // already come whole. In a full room the oldest connection makes room, once it has had its
  // grace time (kWaitingRoomGraceMs) to send.
  std::optional<ArrivedRequest> admit(UniqueSocket client);

  // Whether admit would find room now: false while the room is full of connections that have
  // not yet had their grace time.
  bool hasRoom() const;

  // Waits until a waiting connection's request has come whole (returned), the earliest waiting
  // time is up (that connection is closed), or, when the room has room, a connection is pending
  // on the listening socket; without room, at most until the oldest has had its grace time.
  std::vector<ArrivedRequest> wait(SOCKET listening, PendingConnections& pending);

 private:
  struct Waiting {
    UniqueSocket socket;
    std::string received;
    std::uint64_t arrived;
    std::uint64_t deadline;
  };
  std::vector<Waiting> waiting_;  // oldest first
};
