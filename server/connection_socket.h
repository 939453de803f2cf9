#pragma once
// A served connection's socket whose every wait ends at a deadline or when the server asks the
// connection to stop, so that no client can hold a connection's thread for as long as it likes.
#include <winsock2.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/unique_handle.h"
#include "common/unique_socket.h"
#include "server/connection_slots.h"

// Closes at once with a reset: for a connection given no answer, which has nothing to lose and
// leaves the server no closing connection to wait for.
void closeWithReset(UniqueSocket& socket);

// Reads what has arrived of a request on a non-blocking socket, after what received holds
// already, without waiting. Whole: the header block has come (or as much as kMaxRequestBytes, or
// all the client sent before ending its side); Partial: more is to come; Gone: the client ended
// without a byte, or the connection failed.
enum class Arrival { Whole, Partial, Gone };
Arrival readWhatArrived(SOCKET socket, std::string& received);

// Sends as much of bytes as the non-blocking socket takes now, without waiting; how many went,
// or nothing when the connection failed.
std::optional<std::size_t> sendWhatFits(SOCKET socket, std::string_view bytes);

class ConnectionSocket {
 public:
  // The socket is non-blocking already (as the listening socket it was accepted from).
  // socketEvent, a manual-reset event of the serving thread, is tied to the socket only once the
  // connection has to wait: a request and an answer that need no wait cost no call for it.
  ConnectionSocket(UniqueSocket socket, ConnectionTicket& ticket, HANDLE socketEvent);
  ConnectionSocket(const ConnectionSocket&) = delete;
  ConnectionSocket& operator=(const ConnectionSocket&) = delete;
  // A socket neither closed politely nor abandoned is closed abruptly.
  ~ConnectionSocket();

  bool valid() const { return socket_.valid() && event_ != nullptr; }

  enum class Received { Data, Ended, Failed, TimedOut, Stopped };
  // Waits until bytes arrive (at most size of them go into buffer, their count into got), the
  // peer ends its side, the connection fails, the deadline (GetTickCount64) passes, or the
  // server asks the connection to stop.
  Received receive(char* buffer, std::size_t size, std::size_t& got, std::uint64_t deadline);

  // Sends every byte, waiting for the peer to take them for as long as it is served; false when
  // the connection failed or was asked to stop.
  bool sendAll(std::string_view bytes);

  // After a whole answer: lets the client end the connection first, else ends the sending side
  // and reads (and drops) what still comes until the client's end or a short limit, and only
  // then closes, so that unread request bytes never turn the close into a reset that could cost
  // the client the end of its answer.
  void closeAfterAnswer();
  // Closes with a reset (closeWithReset).
  void abandon();

 private:
  enum class Waited { Ready, TimedOut, Stopped, Failed };
  // Waits for the network events wanted (FD_ masks) until the deadline; on Ready, seen holds the
  // events that happened. Only the events wanted wake it: a socket that can take more bytes (as a
  // new one always can) must not wake a wait for the client's bytes, since under Wine each wake
  // costs several round trips to its server.
  Waited waitForSocket(std::uint64_t deadline, long wanted, long& seen);

  UniqueSocket socket_;
  HANDLE event_;
  long selected_ = 0;  // the events the socket reports to event_, 0 before the first wait
  ConnectionTicket& ticket_;
};
