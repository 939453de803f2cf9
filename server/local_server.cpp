#include "server/local_server.h"

#include "common/unique_socket.h"
#include "server/connection.h"
#include "server/detached_thread.h"

#include <ws2tcpip.h>

#include <memory>
#include <utility>

namespace {

struct ListenerState {
  UniqueSocket listening;
  ServedContent content;
  std::atomic<bool>& running;
};

struct ConnectionState {
  UniqueSocket client;
  ServedContent content;
};

void runConnection(ConnectionState& state) {
  serveConnection(std::move(state.client), std::move(state.content));
}

// The flag is read only between accepts: a blocked accept is not woken by clearing it, and the
// connection it then returns is still served.
void acceptLoop(ListenerState& state) {
  while (state.running.load()) {
    UniqueSocket client(accept(state.listening.get(), nullptr, nullptr));
    if (!client.valid()) return;
    // Without a thread for this client its socket is closed with the state, and the listener
    // goes on with the next one.
    startDetachedThread<ConnectionState, runConnection>(
        std::make_unique<ConnectionState>(ConnectionState{std::move(client), state.content}));
  }
}

// A socket bound to 127.0.0.1:port (0: a port that the system picks) that no other socket may
// share, even one that asks for address reuse: nobody can slip in front of the program's port.
UniqueSocket bindExclusively(std::uint16_t port) {
  UniqueSocket listening(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!listening.valid()) return {};
  const BOOL exclusive = TRUE;
  if (setsockopt(listening.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive) == SOCKET_ERROR) {
    return {};
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR)
    return {};
  return listening;
}

}  // namespace

std::uint16_t startLocalStaticServer(const std::wstring& wwwDir, std::atomic<bool>& serverRunning,
                                     std::uint16_t preferredPort) {
  return startLocalServer(ServedContent{wwwDir, {}}, serverRunning, preferredPort);
}

std::uint16_t startLocalServer(ServedContent content, std::atomic<bool>& serverRunning,
                               std::uint16_t preferredPort) {
  WSADATA wsaData{};
  if (WSAStartup(MAKEWORD(2, 2), &wsaData) != 0) return 0;
  UniqueSocket listening = preferredPort != 0 ? bindExclusively(preferredPort) : UniqueSocket();
  if (!listening.valid()) listening = bindExclusively(0);
  if (!listening.valid()) return 0;

  sockaddr_in address{};
  int addressLength = sizeof address;
  if (getsockname(listening.get(), reinterpret_cast<sockaddr*>(&address), &addressLength) == SOCKET_ERROR)
    return 0;
  const std::uint16_t port = ntohs(address.sin_port);
  if (listen(listening.get(), SOMAXCONN) == SOCKET_ERROR) return 0;

  // Without a listener thread the listening socket is closed with its state: no server.
  if (!startDetachedThread<ListenerState, acceptLoop>(std::make_unique<ListenerState>(
          ListenerState{std::move(listening), std::move(content), serverRunning}))) {
    return 0;
  }
  return port;
}
