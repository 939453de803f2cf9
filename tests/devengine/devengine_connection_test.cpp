// The engine's connection to the browser against a loopback server of the test's own: the
// handshake and its accept key, large and fragmented messages, sends that outlast the start-up
// budget, shutdown during a receive, and commands that expire while a reply runs a message loop.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "devengine/protocol/protocol.h"
#include "devengine/protocol/websocket.h"

namespace devengine {
namespace {

struct Winsock {
  Winsock() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Winsock() { WSACleanup(); }
};

std::string readHead(SOCKET client) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && ::recv(client, &c, 1, 0) == 1) head += c;
  return head;
}

std::string requestKey(const std::string& head) {
  const std::string name = "Sec-WebSocket-Key: ";
  const std::size_t start = head.find(name) + name.size();
  return head.substr(start, head.find("\r\n", start) - start);
}

// The head a server answers to the client's upgrade request with the key in it.
using Head = std::function<std::string(const std::string& key)>;

// One client on a loopback port: the server answers its upgrade with the head, then runs what
// the test asks of it.
class OneClientServer {
 public:
  using AfterUpgrade = std::function<void(SOCKET client)>;

  OneClientServer(Head head, AfterUpgrade after) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    int size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, head, after] {
      const SOCKET client = ::accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      const std::string response = head(requestKey(readHead(client)));
      ::send(client, response.data(), static_cast<int>(response.size()), 0);
      if (after) after(client);
      ::closesocket(client);
    });
  }
  ~OneClientServer() {
    ::closesocket(listener_);
    finish();
  }
  // Waits until the server's side is done with the client, so that what it read may be looked at.
  void finish() {
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  SOCKET listener_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

bool sendAll(SOCKET client, const std::string& data) {
  for (std::size_t sent = 0; sent < data.size();) {
    const int chunk = static_cast<int>(std::min<std::size_t>(data.size() - sent, 1 << 20));
    const int result = ::send(client, data.data() + sent, chunk, 0);
    if (result <= 0) return false;
    sent += static_cast<std::size_t>(result);
  }
  return true;
}

bool receiveAll(SOCKET client, char* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const int got =
        ::recv(client, data + done, static_cast<int>(std::min<std::size_t>(size - done, 1 << 20)), 0);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// A frame as a server sends it: unmasked, with FIN as given.
std::string serverFrame(std::uint8_t opcode, const std::string& payload, bool final = true) {
  std::string frame(1, static_cast<char>((final ? 0x80 : 0) | opcode));
  const std::uint64_t size = payload.size();
  if (size < 126) {
    frame += static_cast<char>(size);
  } else if (size <= 0xFFFF) {
    frame += static_cast<char>(126);
    frame += static_cast<char>(size >> 8);
    frame += static_cast<char>(size & 0xFF);
  } else {
    frame += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xFF);
  }
  return frame + payload;
}

struct ClientFrame {
  std::uint8_t opcode = 0;
  bool final = false;
  std::string payload;
};

// Reads one frame that a client sent and unmasks it; nothing when the connection ended first
// or the frame is not masked, as clients' frames must be.
std::optional<ClientFrame> readClientFrame(SOCKET client) {
  unsigned char header[2];
  if (!receiveAll(client, reinterpret_cast<char*>(header), 2) || !(header[1] & 0x80)) return std::nullopt;
  std::uint64_t size = header[1] & 0x7F;
  if (size >= 126) {
    unsigned char extended[8];
    const int bytes = size == 126 ? 2 : 8;
    if (!receiveAll(client, reinterpret_cast<char*>(extended), bytes)) return std::nullopt;
    size = 0;
    for (int i = 0; i < bytes; ++i) size = (size << 8) | extended[i];
  }
  char key[4];
  ClientFrame frame{static_cast<std::uint8_t>(header[0] & 0x0F), (header[0] & 0x80) != 0,
                    std::string(static_cast<std::size_t>(size), '\0')};
  if (!receiveAll(client, key, 4) || !receiveAll(client, frame.payload.data(), frame.payload.size()))
    return std::nullopt;
  for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= key[i % 4];
  return frame;
}

// A text of the size with every byte's place in it, so that a piece lost or moved shows.
std::string numberedText(std::size_t size) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return text;
}

// A 101 with the accept line that the function gives for the key.
Head upgradeWith(std::function<std::string(const std::string& key)> acceptLine) {
  return [acceptLine](const std::string& key) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
           acceptLine(key) + "\r\n";
  };
}

std::string rightAccept(const std::string& key) {
  return "Sec-WebSocket-Accept: " + acceptKey(key) + "\r\n";
}

TEST(DevEngineWebSocket, AcceptKeyIsTheDigestOfTheClientKey) {
  // The example of the WebSocket standard.
  EXPECT_EQ(acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(sha1(""),
            std::string("\xda\x39\xa3\xee\x5e\x6b\x4b\x0d\x32\x55\xbf\xef\x95\x60\x18\x90\xaf\xd8\x07\x09"));
  EXPECT_EQ(sha1(std::string(1000, 'a')).size(), 20u);
}

// Something on the port that answers the upgrade without having read the key is not the browser.
TEST(DevEngineWebSocket, UpgradeWithoutTheRightAcceptKeyIsRefused) {
  const Winsock winsock;
  const std::pair<const char*, std::function<std::string(const std::string&)>> cases[] = {
      {"right", rightAccept},
      {"right, name in other case",
       [](const std::string& key) { return "sec-websocket-accept:   " + acceptKey(key) + " \r\n"; }},
      {"wrong",
       [](const std::string&) {
         return std::string("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzo2pTpyvZo=\r\n");
       }},
      {"missing", [](const std::string&) { return std::string(); }},
      {"the key itself", [](const std::string& key) { return "Sec-WebSocket-Accept: " + key + "\r\n"; }},
  };
  for (const auto& [name, acceptLine] : cases) {
    OneClientServer server(upgradeWith(acceptLine), nullptr);
    std::string error;
    const std::unique_ptr<WebSocket> socket =
        WebSocket::connect(server.port(), "/devtools/browser/x", 5000, error);
    EXPECT_EQ(socket != nullptr, std::string(name).rfind("right", 0) == 0) << name << ": " << error;
  }
}

// The start-up budget limits the handshake only: a large message later waits for a browser that
// is slow to read.
TEST(DevEngineWebSocket, SendAfterTheStartUpBudgetRanLowWaitsForTheReader) {
  const Winsock winsock;
  const std::size_t size = 10 * 1024 * 1024;
  std::size_t received = 0;
  OneClientServer server(upgradeWith(rightAccept), [&](SOCKET client) {
    Sleep(1500);
    char chunk[65536];
    int got;
    while (received < size + 14 && (got = ::recv(client, chunk, sizeof chunk, 0)) > 0) received += got;
  });
  std::string error;
  const std::unique_ptr<WebSocket> socket =
      WebSocket::connect(server.port(), "/devtools/browser/x", 300, error);
  ASSERT_TRUE(socket) << error;
  EXPECT_TRUE(socket->sendText(std::string(size, 'x')));
  socket->shutdown();
}

// A command result as large as a page's whole document goes both ways whole, in one frame each.
TEST(DevEngineWebSocket, TenMegabyteMessagesBothWays) {
  const Winsock winsock;
  const std::string large = numberedText(10 * 1024 * 1024);
  std::optional<ClientFrame> arrived;
  OneClientServer server(upgradeWith(rightAccept), [&](SOCKET client) {
    arrived = readClientFrame(client);
    sendAll(client, serverFrame(0x1, large));
    readClientFrame(client);  // the client's close or the end of the connection
  });
  std::string error;
  const std::unique_ptr<WebSocket> socket =
      WebSocket::connect(server.port(), "/devtools/browser/x", 5000, error);
  ASSERT_TRUE(socket) << error;
  ASSERT_TRUE(socket->sendText(large));
  const std::optional<std::string> received = socket->receive();
  ASSERT_TRUE(received);
  EXPECT_TRUE(*received == large) << "received " << received->size() << " bytes";
  socket->shutdown();
  server.finish();
  ASSERT_TRUE(arrived);
  EXPECT_EQ(arrived->opcode, 0x1);
  EXPECT_TRUE(arrived->final);
  EXPECT_TRUE(arrived->payload == large) << "the server read " << arrived->payload.size() << " bytes";
}

// A message may come in fragments, with a ping between them; the client assembles the text and
// answers the ping. The ping carries no data: Wine's WinHTTP (8.0) reads a ping's data as the next
// frame (ERROR_WINHTTP_INVALID_SERVER_RESPONSE) and answers with an empty pong, and the browser's
// DevTools server sends no pings at all.
TEST(DevEngineWebSocket, FragmentedMessageIsAssembled) {
  const Winsock winsock;
  const std::string text = numberedText(200000);
  std::optional<ClientFrame> pong;
  OneClientServer server(upgradeWith(rightAccept), [&](SOCKET client) {
    sendAll(client, serverFrame(0x1, text.substr(0, 5), false) + serverFrame(0x9, "") +
                        serverFrame(0x0, text.substr(5, 70000), false) +
                        serverFrame(0x0, text.substr(70005)) + serverFrame(0x1, "{}"));
    pong = readClientFrame(client);
    readClientFrame(client);
  });
  std::string error;
  const std::unique_ptr<WebSocket> socket =
      WebSocket::connect(server.port(), "/devtools/browser/x", 5000, error);
  ASSERT_TRUE(socket) << error;
  const std::optional<std::string> first = socket->receive();
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first == text) << "received " << first->size() << " bytes";
  EXPECT_EQ(socket->receive(), std::optional<std::string>("{}"));
  socket->shutdown();
  server.finish();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->opcode, 0xA);
  EXPECT_EQ(pong->payload, "");
}

// Something on the port that is not a DevTools endpoint answers the upgrade with another status.
TEST(DevEngineWebSocket, RefusedUpgradeGivesNoConnection) {
  const Winsock winsock;
  OneClientServer server(
      [](const std::string&) {
        return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      },
      nullptr);
  std::string error;
  const std::unique_ptr<WebSocket> socket =
      WebSocket::connect(server.port(), "/devtools/browser/x", 5000, error);
  EXPECT_FALSE(socket);
  EXPECT_NE(error.find("404"), std::string::npos) << error;
}

// Closing the engine ends the reader's wait. The browser, like this server, ends the connection
// once the client's side ends, and answers a close frame with its own.
TEST(DevEngineWebSocket, ShutdownEndsABlockedReceive) {
  const Winsock winsock;
  OneClientServer server(upgradeWith(rightAccept), [](SOCKET client) {
    std::optional<ClientFrame> frame;
    while ((frame = readClientFrame(client)) && frame->opcode != 0x8) {
    }
    if (frame) sendAll(client, serverFrame(0x8, frame->payload));
  });
  std::string error;
  const std::unique_ptr<WebSocket> socket =
      WebSocket::connect(server.port(), "/devtools/browser/x", 5000, error);
  ASSERT_TRUE(socket) << error;
  HANDLE returned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread reader([&] {
    EXPECT_FALSE(socket->receive().has_value());
    SetEvent(returned);
  });
  Sleep(200);
  socket->shutdown();
  EXPECT_EQ(WaitForSingleObject(returned, 5000), WAIT_OBJECT_0);
  reader.join();
  CloseHandle(returned);
}

void pumpUntil(const std::function<bool()>& done, DWORD timeLimitMs) {
  const ULONGLONG deadline = GetTickCount64() + timeLimitMs;
  while (!done() && GetTickCount64() < deadline) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
}

// A reply may run a message loop (a host's handler showing a dialog): commands that expire
// meanwhile, and those that expired with it, are each answered once.
TEST(DevEngineProtocol, ExpiringCommandWhoseReplyPumpsMessages) {
  const Winsock winsock;
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  OneClientServer server(upgradeWith(rightAccept), [done](SOCKET) { WaitForSingleObject(done, 10000); });
  std::string error;
  std::unique_ptr<WebSocket> socket = WebSocket::connect(server.port(), "/devtools/browser/x", 5000, error);
  ASSERT_TRUE(socket) << error;
  auto protocol = std::make_shared<Protocol>(std::move(socket));
  int replies[4] = {};
  for (int i = 0; i < 4; ++i)
    protocol->send(
        "Test.silent", Json::object(), "",
        [&replies, i](const Json&, const std::string& failure) {
          EXPECT_FALSE(failure.empty());
          ++replies[i];
          if (i == 0) pumpUntil([] { return false; }, 800);
        },
        i < 2 ? 1 : 400);
  pumpUntil([&] { return replies[0] && replies[1] && replies[2] && replies[3]; }, 5000);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(replies[i], 1) << "command " << i;
  SetEvent(done);
  protocol->close();
  CloseHandle(done);
}

}  // namespace
}  // namespace devengine
