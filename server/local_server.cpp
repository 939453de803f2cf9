#include "server/local_server.h"

#include "common/unique_handle.h"
#include "common/unique_socket.h"
#include "server/connection.h"
#include "server/connection_limits.h"
#include "server/connection_slots.h"
#include "server/connection_socket.h"
#include "server/connection_workers.h"
#include "server/detached_thread.h"
#include "server/pending_connections.h"
#include "server/waiting_room.h"

#include <ws2tcpip.h>

#include <memory>
#include <utility>

namespace {

struct ListenerState {
  UniqueSocket listening;
  std::atomic<bool>& running;
  // Shared with the workers, which may outlive the listener.
  std::shared_ptr<const ServerSite> site;
  std::shared_ptr<ConnectionSlots> slots;
  std::shared_ptr<ConnectionWorkers> workers;
};

// Without a place for this client its socket is closed here, and the listener goes on with the
// next one. A whole request whose answer is ready (readyAnswer) is answered here at once, as far
// as the socket takes it without waiting: a hand-off to a worker costs more under Wine than the
// answer itself. The worker then sends the rest, if any, and closes.
void startConnection(ListenerState& state, UniqueSocket client, std::string received, Arrival arrival) {
  auto lease = state.slots->admit();
  if (!lease) return;
  ConnectionJob job{std::move(lease), std::move(client), std::move(received), nullptr, 0};
  if (arrival == Arrival::Whole) {
    if (auto answer = readyAnswer(*state.site, job.received)) {
      ConnectionTicket& ticket = job.lease->ticket();
      ticket.requestWhole.store(true);
      const auto sent = sendWhatFits(job.client.get(), *answer);
      if (!sent) return closeWithReset(job.client);
      ticket.madeProgress();
      job.answer = std::move(answer);
      job.answerSent = *sent;
    }
  }
  state.workers->hand(std::move(job));
}

// A connection taken while few are served: what has arrived of its request is read at once (a
// browser sends it as it connects), so that a whole one can be answered without a hand-off.
void startArrivedConnection(ListenerState& state, UniqueSocket client) {
  std::string received;
  const Arrival arrival = readWhatArrived(client.get(), received);
  if (arrival == Arrival::Gone) return closeWithReset(client);
  startConnection(state, std::move(client), std::move(received), arrival);
}

// Once the listener has ended, the workers serve what they were handed and end too.
struct WorkersFinish {
  ConnectionWorkers& workers;
  ~WorkersFinish() { workers.finish(); }
};

// The flag is read only between accepts: clearing it does not wake a listener that waits for a
// connection, and the connection that then comes is still served. The listening socket does not
// block, so that a burst of connections is taken in one go between two waits.
void acceptLoop(ListenerState& state) {
  const WorkersFinish finishWorkers{*state.workers};
  WaitingRoom waitingRoom;
  u_long nonBlocking = 1;
  if (ioctlsocket(state.listening.get(), FIONBIO, &nonBlocking) == SOCKET_ERROR) return;
  PendingConnections pending;
  if (!pending.watch(state.listening.get())) return;
  if (!state.running.load()) return;
  for (;;) {
    // A full waiting room of newcomers is looked at before anyone else is taken in.
    if (state.slots->served() >= kConnectionsServedOnArrival && !waitingRoom.hasRoom()) {
      for (ArrivedRequest& arrived : waitingRoom.wait(state.listening.get(), pending))
        startConnection(state, std::move(arrived.socket), std::move(arrived.received), Arrival::Whole);
      continue;
    }
    UniqueSocket client(accept(state.listening.get(), nullptr, nullptr));
    if (!client.valid()) {
      const int error = WSAGetLastError();
      // A client that gave up before it was taken, or a moment without a free socket, is no
      // reason to end the server: a flood brings both.
      if (error == WSAECONNRESET || error == WSAECONNABORTED) continue;
      if (error == WSAEMFILE || error == WSAENOBUFS) {
        Sleep(kAcceptRetryAfterShortageMs);
        continue;
      }
      if (error != WSAEWOULDBLOCK) return;
      for (ArrivedRequest& arrived : waitingRoom.wait(state.listening.get(), pending))
        startConnection(state, std::move(arrived.socket), std::move(arrived.received), Arrival::Whole);
      continue;
    }
    pending.taken();
    if (state.slots->served() < kConnectionsServedOnArrival) {
      startArrivedConnection(state, std::move(client));
    } else if (auto arrived = waitingRoom.admit(std::move(client))) {
      startConnection(state, std::move(arrived->socket), std::move(arrived->received), Arrival::Whole);
    }
    if (!state.running.load()) return;
  }
}

// A socket bound to 127.0.0.1:port (0: a port that the system picks) that no other socket may
// share, even one that asks for address reuse: nobody can slip in front of the program's port.
// On failure, error holds the reason.
UniqueSocket bindExclusively(std::uint16_t port, int& error) {
  error = 0;
  UniqueSocket listening(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!listening.valid()) {
    error = WSAGetLastError();
    return {};
  }
  const BOOL exclusive = TRUE;
  if (setsockopt(listening.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive) == SOCKET_ERROR) {
    error = WSAGetLastError();
    return {};
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
    error = WSAGetLastError();
    return {};
  }
  return listening;
}

// The first preferred port, tried again while it is taken when the program's previous run may
// still be ending with it (a port of another number would be another origin for the page, with
// none of what it stored); then each of the others once. A port refused for another reason than
// being taken is not waited for.
UniqueSocket bindPreferred(const PreferredPorts& preferred) {
  for (std::size_t i = 0; i < preferred.ports.size(); ++i) {
    const ULONGLONG giveUp =
        GetTickCount64() + (i == 0 && preferred.firstFreesSoon ? kPreferredPortRetryMs : 0);
    for (;;) {
      int error = 0;
      UniqueSocket listening = bindExclusively(preferred.ports[i], error);
      if (listening.valid()) return listening;
      if (error != WSAEADDRINUSE || GetTickCount64() >= giveUp) break;
      Sleep(kPreferredPortRetryIntervalMs);
    }
  }
  return {};
}

}  // namespace

std::uint16_t startLocalStaticServer(const std::wstring& wwwDir, std::atomic<bool>& serverRunning,
                                     const PreferredPorts& preferred) {
  return startLocalServer(ServedContent{wwwDir, {}, nullptr}, serverRunning, preferred);
}

std::uint16_t startLocalServer(ServedContent content, std::atomic<bool>& serverRunning,
                               const PreferredPorts& preferred) {
  UniqueSocket listening = bindPreferred(preferred);
  int error = 0;
  if (!listening.valid()) listening = bindExclusively(0, error);
  if (!listening.valid()) return 0;

  sockaddr_in address{};
  int addressLength = sizeof address;
  if (getsockname(listening.get(), reinterpret_cast<sockaddr*>(&address), &addressLength) == SOCKET_ERROR)
    return 0;
  const std::uint16_t port = ntohs(address.sin_port);
  if (listen(listening.get(), SOMAXCONN) == SOCKET_ERROR) return 0;

  auto answers = content.onlyPage || content.folder.empty() ? nullptr : std::make_shared<AnswerCache>();
  auto site = std::make_shared<const ServerSite>(ServerSite{std::move(content), port, std::move(answers)});
  auto workers = std::make_shared<ConnectionWorkers>(site, kMaxConnections, kWorkersKept);
  workers->startKeptWorkers();
  // Without a listener thread the listening socket is closed with its state, and the workers
  // end: no server.
  if (!startDetachedThread<ListenerState, acceptLoop>(
          std::make_unique<ListenerState>(ListenerState{std::move(listening), serverRunning, std::move(site),
                                                        std::make_shared<ConnectionSlots>(kMaxConnections),
                                                        workers}),
          kServerThreadStackBytes)) {
    workers->finish();
    return 0;
  }
  return port;
}
