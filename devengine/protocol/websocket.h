#pragma once
// A WebSocket client to the browser's loopback DevTools endpoint, enough for the DevTools protocol:
// text messages, fragmented or not. The framing, the handshake and the answers to pings are
// WinHTTP's (Windows 8 and later); the accept key is checked here, as Wine's WinHTTP does not.
#include <windows.h>
// winhttp.h needs the declarations of windows.h first.
#include <winhttp.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/unique_handle.h"

namespace devengine {

// A send that the browser does not take within this limit ends the connection.
constexpr DWORD kSendTimeLimitMs = 20000;

// The SHA-1 digest (20 bytes) of the data, for the handshake's accept key.
std::string sha1(std::string_view data);
// The accept key that a server answers to the client's key.
std::string acceptKey(const std::string& key);

// A WinHTTP handle (session, connection, request or WebSocket), closed once.
using InternetHandle = UniqueAny<HINTERNET, WinHttpCloseHandle>;

class WebSocket {
 public:
  // Connects to 127.0.0.1:port and upgrades the request for path. Gives nothing and an error
  // text when the server does not answer within the time limit or refuses the upgrade.
  static std::unique_ptr<WebSocket> connect(std::uint16_t port, const std::string& path, DWORD timeoutMs,
                                            std::string& error);
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Safe from any thread.
  bool sendText(std::string_view text);
  // Blocks until a whole text message arrived; nothing once the connection is closed.
  std::optional<std::string> receive();
  // Ends the connection with a close frame; a blocked receive returns once the browser answers it
  // or drops the connection. (A peer that stays silent keeps the receive waiting, as a socket's
  // shutdown did under Wine.)
  void shutdown();

 private:
  WebSocket(InternetHandle session, InternetHandle connection, InternetHandle socket)
      : session_(std::move(session)), connection_(std::move(connection)), socket_(std::move(socket)) {}

  // Declared in the order they were opened, so that they close in the reverse order.
  InternetHandle session_;
  InternetHandle connection_;
  InternetHandle socket_;
  std::mutex sending_;
  bool ended_ = false;  // under sending_: closed, or a send failed mid-frame
};

}  // namespace devengine
