#pragma once
// A WebSocket client over a loopback TCP connection, enough for the DevTools protocol: text
// messages, fragmented or not, pings answered, masked frames sent as clients must.
#include <winsock2.h>
// windows.h after winsock2.h, for DWORD.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace devengine {

// A send that the browser does not take within this limit ends the connection.
constexpr DWORD kSendTimeLimitMs = 20000;

// The SHA-1 digest (20 bytes) of the data, for the handshake's accept key.
std::string sha1(std::string_view data);
// The accept key that a server answers to the client's key.
std::string acceptKey(const std::string& key);

// One frame as a client sends it: FIN set, the payload masked with the key.
std::string clientFrame(std::uint8_t opcode, std::string_view payload, std::uint32_t mask);

class WebSocket {
 public:
  // Connects to 127.0.0.1:port and upgrades the request for path. Gives nothing and an error
  // text when the server does not answer within the time limit or refuses the upgrade.
  static std::unique_ptr<WebSocket> connect(std::uint16_t port, const std::string& path, DWORD timeoutMs,
                                            std::string& error);
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Safe from any thread.
  bool sendText(std::string_view text);
  // Blocks until a whole text message arrived; nothing once the connection is closed.
  std::optional<std::string> receive();
  // Ends the connection; a blocked receive returns.
  void shutdown();

 private:
  explicit WebSocket(SOCKET socket) : socket_(socket) {}
  bool sendFrame(std::uint8_t opcode, std::string_view payload);
  bool readExact(char* data, std::size_t size);

  SOCKET socket_;
  std::mutex sending_;
  std::string buffered_;  // bytes read past the upgrade response
};

}  // namespace devengine
