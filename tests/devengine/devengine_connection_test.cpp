// The engine's connection to the browser against a loopback server of the test's own: the
// handshake's accept key, sends that outlast the start-up budget, and commands that expire
// while a reply runs a message loop.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "devengine/protocol.h"
#include "devengine/websocket.h"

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

// One client on a loopback port: the server answers its upgrade with the accept line it is
// given for the key (the right one by default), then runs what the test asks of it.
class OneClientServer {
 public:
  using AcceptLine = std::function<std::string(const std::string& key)>;
  using AfterUpgrade = std::function<void(SOCKET client)>;

  OneClientServer(AcceptLine acceptLine, AfterUpgrade after) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    int size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, acceptLine, after] {
      const SOCKET client = ::accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      const std::string key = requestKey(readHead(client));
      const std::string response =
          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
          acceptLine(key) + "\r\n";
      ::send(client, response.data(), static_cast<int>(response.size()), 0);
      if (after) after(client);
      ::closesocket(client);
    });
  }
  ~OneClientServer() {
    ::closesocket(listener_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  SOCKET listener_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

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
  const std::pair<const char*, OneClientServer::AcceptLine> cases[] = {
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
    OneClientServer server(acceptLine, nullptr);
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
  OneClientServer server(rightAccept, [&](SOCKET client) {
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
  OneClientServer server(rightAccept, [done](SOCKET) { WaitForSingleObject(done, 10000); });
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
