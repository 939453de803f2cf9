// The server running in this process, reached over loopback by the test's own sockets.
#include "server/connection_limits.h"
#include "server/local_server.h"
#include "server/responses.h"
#include "server/winsock_session.h"

#include "common/unique_handle.h"
#include "common/unique_socket.h"

#include <gtest/gtest.h>
#include <ws2tcpip.h>
// after the Winsock headers, which bring in windows.h
#include <tlhelp32.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Winsock for the test program's whole life, as the program holds it for its server's.
const WinsockSession winsock;

const std::string kIndex = "<!DOCTYPE html><title>Lumirek</title>\n";
const std::string kApp = "console.log('app');\n";
const std::string kStyle = "body { margin: 0 }\n";
const std::string kManifest = "{\"name\":\"Lumirek\"}";
const std::string kPage = "<p>htm</p>";
const std::string kSpaced = "%20 in the name";

void writeFile(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// A file of the given size that takes no disk space: only its length is set.
void writeSparseFile(const fs::path& path, std::int64_t size) {
  const UniqueFileHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file.valid());
  LARGE_INTEGER end{};
  end.QuadPart = size;
  ASSERT_TRUE(SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(file.get()));
}

// The served folder, built in the temporary folder for one test program and removed after it.
fs::path makeWwwFolder() {
  const fs::path root =
      fs::temp_directory_path() / ("lum-server-test-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(root / "assets");
  writeFile(root / "index.html", kIndex);
  writeFile(root / "app.js", kApp);
  writeFile(root / "style.css", kStyle);
  writeFile(root / "manifest.webmanifest", kManifest);
  writeFile(root / "page.htm", kPage);
  writeFile(root / "my%20file.png", kSpaced);
  writeFile(root / "empty.txt", "");
  writeFile(root / "assets" / "logo.svg", "<svg/>");
  return root;
}

UniqueSocket connectTo(std::uint16_t port, int family = AF_INET) {
  UniqueSocket client(socket(family, SOCK_STREAM, IPPROTO_TCP));
  if (family == AF_INET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
  } else {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    if (connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
  }
  // Each piece of a split request goes out on its own.
  const BOOL noDelay = TRUE;
  setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  return client;
}

void sendText(const UniqueSocket& client, std::string_view text) {
  ASSERT_EQ(send(client.get(), text.data(), static_cast<int>(text.size()), 0), static_cast<int>(text.size()));
}

// All that comes until the server closes. A server that goes quiet without closing ends the
// wait after kQuietLimitSeconds with a mark in the text, so that the test fails with what it got.
constexpr long kQuietLimitSeconds = 30;
const std::string kWentQuiet = "<nothing more for " + std::to_string(kQuietLimitSeconds) + " s>";

std::string receiveUntilClosed(const UniqueSocket& client) {
  std::string received;
  char buffer[65536];
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(client.get(), &readable);
    timeval limit{kQuietLimitSeconds, 0};
    if (select(0, &readable, nullptr, nullptr, &limit) != 1) return received + kWentQuiet;
    const int got = recv(client.get(), buffer, sizeof buffer, 0);
    if (got <= 0) return received;
    received.append(buffer, static_cast<std::size_t>(got));
  }
}

// The text with every "{port}" replaced by the port.
std::string withPort(std::string text, std::uint16_t port) {
  for (auto at = text.find("{port}"); at != std::string::npos; at = text.find("{port}", at))
    text.replace(at, 6, std::to_string(port));
  return text;
}

// A request for the target as a browser sends it to the server at {port}.
std::string get(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n";
}

// Sends the request in the given pieces ("{port}" in them replaced by the port), a pause between
// them, and returns all that comes back. A client that has said all it will say ends its sending
// side, and the server closes at once.
std::string exchange(std::uint16_t port, const std::vector<std::string>& pieces,
                     bool closeSendingSide = true) {
  const UniqueSocket client = connectTo(port);
  if (!client.valid()) return "<refused>";
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sendText(client, withPort(pieces[i], port));
  }
  if (closeSendingSide) shutdown(client.get(), SD_SEND);
  return receiveUntilClosed(client);
}

std::string ok(std::string_view type, const std::string& body) {
  return successHeader(type, body.size()) + body;
}

class LocalServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new fs::path(makeWwwFolder());
    port_ = startLocalStaticServer(root_->wstring(), running_);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(*root_, ignored);
  }

  static inline fs::path* root_ = nullptr;
  // Lives as long as the process: the server's threads hold on to it.
  static inline std::atomic<bool> running_{true};
  static inline std::uint16_t port_ = 0;
};

struct ExchangeCase {
  const char* name;
  std::vector<std::string> pieces;
  std::string response;
  bool closeSendingSide = true;
};

void PrintTo(const ExchangeCase& c, std::ostream* os) {
  *os << c.name;
}

class LocalServerAnswers : public LocalServer, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(LocalServerAnswers, ByteForByte) {
  ASSERT_NE(port_, 0);
  EXPECT_EQ(exchange(port_, GetParam().pieces, GetParam().closeSendingSide), GetParam().response);
}

const std::string kJs = "application/javascript; charset=utf-8";
const std::string kHtml = "text/html; charset=utf-8";

INSTANTIATE_TEST_SUITE_P(
    Requests, LocalServerAnswers,
    ::testing::Values(
        ExchangeCase{"WindowFirstRequest", {get("/index.html?source=windows_app")}, ok(kHtml, kIndex)},
        ExchangeCase{"RootWithQuery", {get("/?x=1")}, ok(kHtml, kIndex)},
        ExchangeCase{"NoSpace", {"GET\r\nHost: 127.0.0.1:{port}\r\n\r\n"}, ok(kHtml, kIndex)},
        ExchangeCase{
            "TwoSpacesInARow", {"GET  HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n"}, ok(kHtml, kIndex)},
        ExchangeCase{"HeadAnsweredLikeGetWithBody",
                     {"HEAD /app.js HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n"},
                     ok(kJs, kApp)},
        ExchangeCase{"PostAnsweredLikeGet",
                     {"POST /app.js HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Length: 3\r\n\r\nabc"},
                     ok(kJs, kApp)},
        ExchangeCase{"SplitRequestLine",
                     {"GET /ap", "p.js HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n"},
                     ok(kJs, kApp)},
        ExchangeCase{"SplitAfterTheTarget",
                     {"GET /app.js", " HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n"},
                     ok(kJs, kApp)},
        ExchangeCase{
            "LineNeverEndedBeforeTheClientStopsSending", {"GET /app.js"}, std::string(kBadRequestResponse)},
        ExchangeCase{"UpperCaseNameFindsTheFile", {get("/STYLE.CSS")}, ok("text/css; charset=utf-8", kStyle)},
        ExchangeCase{
            "Webmanifest", {get("/manifest.webmanifest")}, ok("application/manifest+json", kManifest)},
        ExchangeCase{"HtmIsNoHtml", {get("/page.htm")}, ok("application/octet-stream", kPage)},
        ExchangeCase{"PercentEscapeIsPartOfTheName", {get("/my%20file.png")}, ok("image/png", kSpaced)},
        ExchangeCase{"FileInAFolder", {get("/assets/logo.svg")}, ok("image/svg+xml", "<svg/>")},
        ExchangeCase{"EmptyFile", {get("/empty.txt")}, ok("text/plain; charset=utf-8", "")},
        ExchangeCase{"EmbeddedNul",
                     {std::string("GET /index.html\0.js HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n", 56)},
                     std::string(kBadRequestResponse)},
        ExchangeCase{"ClientKeepsItsSideOpen", {get("/app.js")}, ok(kJs, kApp), false},
        ExchangeCase{"Traversal", {get("/a/../index.html")}, std::string(kForbiddenResponse)},
        ExchangeCase{"TraversalWithBackslash", {get("/..\\x")}, std::string(kForbiddenResponse)},
        ExchangeCase{"DotsInAName", {get("/notes..txt")}, std::string(kForbiddenResponse)},
        ExchangeCase{"EncodedDotsLookedUpLiterally", {get("/%2e%2e/x")}, std::string(kNotFoundResponse)},
        ExchangeCase{"Missing", {get("/missing.js")}, std::string(kNotFoundResponse)},
        ExchangeCase{"Folder", {get("/assets")}, std::string(kNotFoundResponse)},
        ExchangeCase{"FolderWithSlash", {get("/assets/")}, std::string(kNotFoundResponse)},
        ExchangeCase{"AlternateDataStream", {get("/index.html::$DATA")}, std::string(kNotFoundResponse)},
        ExchangeCase{"DeviceNameCon", {get("/con.txt")}, std::string(kNotFoundResponse)},
        ExchangeCase{"DeviceNameNulInAFolder", {get("/assets/NUL")}, std::string(kNotFoundResponse)},
        ExchangeCase{"ClosedWithoutSending", {}, "", true},
        // Only the address the program itself opens is answered: a page of another name that
        // resolves to this computer reads nothing, not even which files exist.
        ExchangeCase{"DnsRebinding",
                     {"GET /index.html HTTP/1.1\r\nHost: rebind.attacker.example:{port}\r\n\r\n"},
                     std::string(kBadRequestResponse)},
        ExchangeCase{"DnsRebindingForAMissingFile",
                     {"GET /missing.js HTTP/1.1\r\nHost: rebind.attacker.example:{port}\r\n\r\n"},
                     std::string(kBadRequestResponse)},
        ExchangeCase{"NoHost", {"GET /index.html HTTP/1.1\r\n\r\n"}, std::string(kBadRequestResponse)},
        ExchangeCase{"Http10WithoutHost", {"GET /app.js HTTP/1.0\r\n\r\n"}, std::string(kBadRequestResponse)},
        ExchangeCase{"LocalhostByName",
                     {"GET /app.js HTTP/1.1\r\nHost: localhost:{port}\r\n\r\n"},
                     std::string(kBadRequestResponse)},
        ExchangeCase{"HostWithoutPort",
                     {"GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
                     std::string(kBadRequestResponse)},
        ExchangeCase{"HostOfAnotherPort",
                     {"GET /app.js HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n"},
                     std::string(kBadRequestResponse)},
        ExchangeCase{
            "SecondHostHeader",
            {"GET /app.js HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nHost: rebind.attacker.example\r\n\r\n"},
            std::string(kBadRequestResponse)},
        ExchangeCase{"HostOnlyInTheBody",
                     {"POST /app.js HTTP/1.1\r\nContent-Length: 24\r\n\r\nHost: 127.0.0.1:{port}\r\n"},
                     std::string(kBadRequestResponse)},
        ExchangeCase{"HostNameInAnyCaseWithBlanks",
                     {"GET /app.js HTTP/1.1\r\nhOST:\t127.0.0.1:{port} \r\n\r\n"},
                     ok(kJs, kApp)}),
    [](const auto& info) { return info.param.name; });

TEST_F(LocalServer, ListensOnLoopbackOnly) {
  ASSERT_NE(port_, 0);
  EXPECT_TRUE(connectTo(port_).valid());
  EXPECT_FALSE(connectTo(port_, AF_INET6).valid()) << "reachable through ::1";
}

TEST_F(LocalServer, SilentClientDoesNotStopOthers) {
  const UniqueSocket silent = connectTo(port_);
  ASSERT_TRUE(silent.valid());
  EXPECT_EQ(exchange(port_, {get("/app.js")}), ok(kJs, kApp));
  EXPECT_EQ(exchange(port_, {get("/style.css")}), ok("text/css; charset=utf-8", kStyle));
}

// Bytes (or the server's end) waiting to be read within the given time.
bool readableWithin(const UniqueSocket& client, std::chrono::milliseconds wait) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(client.get(), &readable);
  timeval timeout{static_cast<long>(wait.count() / 1000), static_cast<long>(wait.count() % 1000 * 1000)};
  return select(0, &readable, nullptr, nullptr, &timeout) == 1;
}

// The server ended the connection (an end or a reset), having sent nothing, within the time given.
bool closedWithoutAnswer(const UniqueSocket& client, std::chrono::milliseconds wait) {
  if (!readableWithin(client, wait)) return false;
  char byte = 0;
  return recv(client.get(), &byte, 1, 0) <= 0;
}

TEST_F(LocalServer, HeldConnectionsAreClosedAfterTheLimit) {
  const UniqueSocket silent = connectTo(port_);
  const UniqueSocket unfinished = connectTo(port_);
  ASSERT_TRUE(silent.valid() && unfinished.valid());
  sendText(unfinished, "GET /app.js HT");
  const auto start = std::chrono::steady_clock::now();
  // Closed by the idle limit, well before the limit for the whole header block.
  const auto byIdleLimit = std::chrono::milliseconds((kRequestIdleMs + kRequestWholeMs) / 2);
  EXPECT_TRUE(closedWithoutAnswer(silent, byIdleLimit));
  EXPECT_TRUE(closedWithoutAnswer(unfinished, byIdleLimit));
  // Not before the limit: a request that comes in its time is answered.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kRequestIdleMs - 500));
}

// The threads of this process now.
std::size_t threadsOfThisProcess() {
  const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  std::size_t count = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
    count += entry.th32OwnerProcessID == GetCurrentProcessId();
  return count;
}

TEST_F(LocalServer, PageLoadsWhileAFloodIsHeld) {
  const std::size_t threadsBefore = threadsOfThisProcess();
  std::vector<UniqueSocket> flood;
  for (std::size_t i = 0; i < 2 * kMaxConnections + 50; ++i) {
    flood.push_back(connectTo(port_));
    ASSERT_TRUE(flood.back().valid()) << i;
    if (i % 2) sendText(flood.back(), "GET /index.html HT");
  }
  EXPECT_EQ(exchange(port_, {get("/index.html?source=windows_app")}, false), ok(kHtml, kIndex));
  EXPECT_EQ(exchange(port_, {get("/app.js")}, false), ok(kJs, kApp));
  // Connections that send nothing, or half a request, wait without a thread of their own; only the
  // few served on arrival hold workers.
  EXPECT_LE(threadsOfThisProcess(), threadsBefore + kConnectionsServedOnArrival + 2);
  // The server made room itself: the flood's stalest connections are closed, the rest are held
  // only up to the cap.
  std::size_t closed = 0;
  for (const UniqueSocket& held : flood) closed += closedWithoutAnswer(held, std::chrono::milliseconds(0));
  EXPECT_GE(closed, flood.size() - kMaxConnections);
}

TEST_F(LocalServer, HeadersInThreePiecesAreAllReadBeforeTheAnswer) {
  const UniqueSocket client = connectTo(port_);
  ASSERT_TRUE(client.valid());
  sendText(client, "GET /app.js HTTP/1.1\r\n");
  EXPECT_FALSE(readableWithin(client, std::chrono::milliseconds(300))) << "answered after the request line";
  sendText(client, withPort("Host: 127.0.0.1:{port}\r\nAccept: */*\r\n", port_));
  EXPECT_FALSE(readableWithin(client, std::chrono::milliseconds(300))) << "answered before the blank line";
  sendText(client, "\r\n");
  EXPECT_EQ(receiveUntilClosed(client), ok(kJs, kApp));
}

// A request body that the server never needs still sits unread when the answer is sent; a close
// right then would reset the connection and could cost the client the end of its answer.
TEST_F(LocalServer, ClientThatKeepsReadingGetsEveryByteBeforeTheClose) {
  std::string big(4 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
  writeFile(*root_ / "big.bin", big);
  const std::string body(512 * 1024, 'b');
  const UniqueSocket client = connectTo(port_);
  ASSERT_TRUE(client.valid());
  sendText(client, withPort("POST /big.bin HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Length: ", port_) +
                       std::to_string(body.size()) + "\r\n\r\n");
  std::thread sender([&] {
    for (std::size_t at = 0; at < body.size(); at += 4096) send(client.get(), body.data() + at, 4096, 0);
  });
  std::string received;
  char buffer[65536];
  int last = 0;
  while ((last = recv(client.get(), buffer, sizeof buffer, 0)) > 0)
    received.append(buffer, static_cast<std::size_t>(last));
  sender.join();
  EXPECT_EQ(last, 0) << "the connection was reset: error " << WSAGetLastError();
  EXPECT_TRUE(received == ok("application/octet-stream", big)) << received.size() << " bytes received";
}

// Whole requests for a large file whose clients read nothing fill every place; once their answers
// have stalled, the page's request takes the place of one of them.
TEST_F(LocalServer, StalledDownloadsMakeRoomForThePage) {
  writeSparseFile(*root_ / "stall.bin", 64 * 1024 * 1024);
  std::vector<UniqueSocket> stalled;
  for (std::size_t i = 0; i < kMaxConnections + 8; ++i) {
    UniqueSocket client(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    const int small = 4096;
    setsockopt(client.get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << i;
    sendText(client, withPort(get("/stall.bin"), port_));
    stalled.push_back(std::move(client));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kStalledAnswerMs + 1500));
  EXPECT_EQ(exchange(port_, {get("/app.js")}, false), ok(kJs, kApp));
}

// The length of a file of 2 GiB or more does not fit the answer; one of 4 GiB and 5 bytes would
// look like a file of 5 bytes to a 32-bit size.
TEST_F(LocalServer, FilesOfTwoGibibytesOrMoreAreNotFound) {
  writeSparseFile(*root_ / "two-gib.bin", std::int64_t{1} << 31);
  writeSparseFile(*root_ / "four-gib-and-five.bin", (std::int64_t{1} << 32) + 5);
  EXPECT_EQ(exchange(port_, {get("/two-gib.bin")}), kNotFoundResponse);
  EXPECT_EQ(exchange(port_, {get("/four-gib-and-five.bin")}), kNotFoundResponse);
}

TEST_F(LocalServer, FileHeldWithoutReadSharingIsNotFound) {
  const auto path = *root_ / "locked.js";
  writeFile(path, kApp);
  const UniqueFileHandle writer(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writer.valid());
  EXPECT_EQ(exchange(port_, {get("/locked.js")}), kNotFoundResponse);
}

// A server of its own, since clearing its flag ends it.
TEST(LocalServerStop, ClearingTheFlagServesTheNextConnectionThenRefuses) {
  static std::atomic<bool> running{true};
  const fs::path root = makeWwwFolder();
  const std::uint16_t port = startLocalStaticServer(root.wstring(), running);
  ASSERT_NE(port, 0);
  EXPECT_EQ(exchange(port, {get("/app.js")}), ok(kJs, kApp));

  running = false;
  EXPECT_EQ(exchange(port, {get("/app.js")}), ok(kJs, kApp));

  // The listener closes its socket right after handing over that connection.
  bool refused = false;
  for (int attempt = 0; attempt < 100 && !refused; ++attempt) {
    refused = !connectTo(port).valid();
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(refused);
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

// Ports that are free now: the system's picks for sockets that are closed at once.
std::vector<std::uint16_t> freePorts(std::size_t count) {
  std::vector<UniqueSocket> probes;
  std::vector<std::uint16_t> ports;
  while (ports.size() < count) {
    probes.emplace_back(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(probes.back().get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(probes.back().get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return {};
    }
    ports.push_back(ntohs(address.sin_port));
  }
  return ports;
}

// A socket of another program bound to 127.0.0.1:port and listening, as a server would.
UniqueSocket holdPort(std::uint16_t port) {
  UniqueSocket other(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(other.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(other.get(), 1) != 0) {
    return {};
  }
  return other;
}

class LocalServerStart : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = makeWwwFolder();
    ports_ = freePorts(3);
    ASSERT_EQ(ports_.size(), 3u);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::uint16_t start(const PreferredPorts& preferred) {
    return startLocalStaticServer(root_.wstring(), running_, preferred);
  }

  fs::path root_;
  std::vector<std::uint16_t> ports_;
  static inline std::atomic<bool> running_{true};
};

TEST_F(LocalServerStart, ServesOnTheFirstPreferredPortWhenItIsFree) {
  ASSERT_EQ(start({{ports_[0], ports_[1]}, true}), ports_[0]);
  EXPECT_EQ(exchange(ports_[0], {get("/app.js")}), ok(kJs, kApp));
  EXPECT_FALSE(holdPort(ports_[0]).valid()) << "bound exclusively";
}

TEST_F(LocalServerStart, TheSecondCandidateIsUsedWhenTheFirstIsHeld) {
  const UniqueSocket taken = holdPort(ports_[0]);
  ASSERT_TRUE(taken.valid());
  ASSERT_EQ(start({{ports_[0], ports_[1], ports_[2]}, false}), ports_[1]);
  EXPECT_EQ(exchange(ports_[1], {get("/app.js")}), ok(kJs, kApp));
}

TEST_F(LocalServerStart, EveryCandidateTakenGivesAPortOfTheSystemsChoice) {
  const UniqueSocket first = holdPort(ports_[0]);
  const UniqueSocket second = holdPort(ports_[1]);
  ASSERT_TRUE(first.valid() && second.valid());
  const std::uint16_t port = start({{ports_[0], ports_[1]}, false});
  ASSERT_NE(port, 0);
  EXPECT_NE(port, ports_[0]);
  EXPECT_NE(port, ports_[1]);
  EXPECT_EQ(exchange(port, {get("/app.js")}), ok(kJs, kApp));
}

// The program's previous run may still hold its port for a moment while it ends; when the caller
// knows of no such run, a taken port is passed over at once: the port freed meanwhile is not the
// one the server got.
TEST_F(LocalServerStart, AFirstPortFreedSoonIsWaitedForOnlyWhenThePreviousRunIsEnding) {
  for (const bool previousRunEnding : {true, false}) {
    UniqueSocket taken = holdPort(ports_[0]);
    ASSERT_TRUE(taken.valid());
    std::thread previousRunEnds([&taken] {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      taken.reset();
    });
    const std::uint16_t port = start({{ports_[0], ports_[1]}, previousRunEnding});
    previousRunEnds.join();
    EXPECT_EQ(port, previousRunEnding ? ports_[0] : ports_[1]);
    EXPECT_EQ(exchange(port, {get("/app.js")}), ok(kJs, kApp));
    ports_ = freePorts(3);
  }
}

// Without the web application the server holds the start page, with the remembered server in it.
TEST(LocalServerStartPage, AnsweredToTheProgramsOwnAddressOnly) {
  static std::atomic<bool> running{true};
  const std::uint16_t port =
      startLocalServer(ServedContent{{}, [] { return std::string("<p>start</p>"); }}, running);
  ASSERT_NE(port, 0);
  EXPECT_EQ(exchange(port, {get("/")}), ok(kHtml, "<p>start</p>"));
  for (const char* host : {"rebind.attacker.example:{port}", "localhost:{port}", "127.0.0.1"}) {
    EXPECT_EQ(exchange(port, {"GET / HTTP/1.1\r\nHost: " + std::string(host) + "\r\n\r\n"}),
              kBadRequestResponse)
        << host;
  }
  EXPECT_EQ(exchange(port, {"GET / HTTP/1.1\r\n\r\n"}), kBadRequestResponse);
}

TEST(LocalServerPorts, ReturnsADifferentPortForEachServer) {
  static std::atomic<bool> running{true};
  const std::uint16_t first = startLocalStaticServer(L"C:\\nothing-here", running);
  const std::uint16_t second = startLocalStaticServer(L"C:\\nothing-here", running);
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(exchange(first, {get("/")}), kNotFoundResponse);
}

}  // namespace
