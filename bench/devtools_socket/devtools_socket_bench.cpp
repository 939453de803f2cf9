// Times the engine's DevTools connection to a browser already listening: the connection itself,
// a small command's round trip, and a ten-megabyte message to the browser and from it.
// Usage: devtools_socket_bench_client PORT BROWSER_PATH
#include <winsock2.h>
// windows.h after winsock2.h.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devengine/protocol/json.h"
#include "devengine/protocol/websocket.h"

namespace {

using devengine::Json;

double millisecondsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER now() {
  LARGE_INTEGER value;
  QueryPerformanceCounter(&value);
  return value;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

class Connection {
 public:
  explicit Connection(std::unique_ptr<devengine::WebSocket> socket) : socket_(std::move(socket)) {}

  // The command's reply, the text size of it in replySize; null when the connection failed.
  Json command(const std::string& method, Json params, const std::string& session, std::size_t* replySize) {
    const long long id = nextId_++;
    Json message = Json::object();
    message.set("id", Json(id))
        .set("method", Json(std::string_view(method)))
        .set("params", std::move(params));
    if (!session.empty()) message.set("sessionId", Json(std::string_view(session)));
    LARGE_INTEGER start = now();
    const std::string text = message.dump();
    jsonMs += millisecondsSince(start);
    if (!socket_->sendText(text)) return Json();
    for (;;) {
      const std::optional<std::string> text = socket_->receive();
      if (!text) return Json();
      const LARGE_INTEGER parsing = now();
      const std::optional<Json> reply = devengine::parseJson(*text);
      jsonMs += millisecondsSince(parsing);
      if (reply && (*reply)["id"].asNumber() == id) {
        if (replySize) *replySize = text->size();
        return (*reply)["result"];
      }
    }
  }
  Json command(const std::string& method, Json params, const std::string& session = "") {
    return command(method, std::move(params), session, nullptr);
  }
  void close() { socket_->shutdown(); }

  // Time spent writing and reading the messages' JSON, which is not the connection's.
  double jsonMs = 0;

 private:
  std::unique_ptr<devengine::WebSocket> socket_;
  long long nextId_ = 1;
};

Json evaluate(const std::string& expression) {
  return Json::object()
      .set("expression", Json(std::string_view(expression)))
      .set("returnByValue", Json(true));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: devtools_socket_bench_client PORT BROWSER_PATH\n");
    return 2;
  }
  // The engine's host process has Winsock started, as the browser's start needs it.
  WSADATA winsock;
  WSAStartup(MAKEWORD(2, 2), &winsock);
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  std::vector<double> connects;
  for (int i = 0; i < 10; ++i) {
    const LARGE_INTEGER start = now();
    std::string error;
    auto socket = devengine::WebSocket::connect(port, argv[2], 10000, error);
    connects.push_back(millisecondsSince(start));
    if (!socket) {
      std::fprintf(stderr, "connecting failed: %s\n", error.c_str());
      return 1;
    }
    socket->shutdown();
  }
  std::string error;
  auto socket = devengine::WebSocket::connect(port, argv[2], 10000, error);
  if (!socket) {
    std::fprintf(stderr, "connecting failed: %s\n", error.c_str());
    return 1;
  }
  Connection browser(std::move(socket));
  const std::string target =
      browser.command("Target.createTarget", Json::object().set("url", Json("about:blank")))["targetId"]
          .asUtf8();
  const std::string session =
      browser
          .command("Target.attachToTarget", Json::object()
                                                .set("targetId", Json(std::string_view(target)))
                                                .set("flatten", Json(true)))["sessionId"]
          .asUtf8();
  if (session.empty()) {
    std::fprintf(stderr, "no page session\n");
    return 1;
  }
  std::vector<double> roundTrips;
  for (int i = 0; i < 200; ++i) {
    const LARGE_INTEGER start = now();
    if (browser.command("Browser.getVersion", Json::object())["product"].asUtf8().empty()) {
      std::fprintf(stderr, "Browser.getVersion failed\n");
      return 1;
    }
    roundTrips.push_back(millisecondsSince(start));
  }
  std::vector<double> toPage, fromPage, evaluateSmall, toPageJson, fromPageJson;
  const std::size_t size = 10 * 1024 * 1024;
  const std::string literal = "'" + std::string(size, 'x') + "'.length";
  for (int i = 0; i < 7; ++i) {
    LARGE_INTEGER start = now();
    browser.command("Runtime.evaluate", evaluate("1"), session);
    evaluateSmall.push_back(millisecondsSince(start));
    start = now();
    browser.jsonMs = 0;
    if (browser.command("Runtime.evaluate", evaluate(literal), session)["result"]["value"].asNumber() !=
        size) {
      std::fprintf(stderr, "the ten-megabyte message did not arrive whole\n");
      return 1;
    }
    toPage.push_back(millisecondsSince(start));
    toPageJson.push_back(browser.jsonMs);
    std::size_t replySize = 0;
    start = now();
    browser.jsonMs = 0;
    const Json reply = browser.command(
        "Runtime.evaluate", evaluate("'y'.repeat(" + std::to_string(size) + ")"), session, &replySize);
    fromPage.push_back(millisecondsSince(start));
    fromPageJson.push_back(browser.jsonMs);
    if (reply["result"]["value"].asUtf8().size() != size) {
      std::fprintf(stderr, "the ten-megabyte reply did not arrive whole (%zu bytes)\n", replySize);
      return 1;
    }
  }
  browser.command("Target.closeTarget", Json::object().set("targetId", Json(std::string_view(target))));
  browser.close();
  std::printf("connect and upgrade (median of %zu): %.2f ms\n", connects.size(), median(connects));
  std::printf("Browser.getVersion round trip (median of %zu): %.3f ms\n", roundTrips.size(),
              median(roundTrips));
  std::printf("Runtime.evaluate \"1\" round trip (median of %zu): %.3f ms\n", evaluateSmall.size(),
              median(evaluateSmall));
  std::printf("10 MB command to the page, evaluated (median of %zu): %.1f ms, of which our JSON %.1f ms\n",
              toPage.size(), median(toPage), median(toPageJson));
  std::printf("10 MB reply from the page (median of %zu): %.1f ms, of which our JSON %.1f ms\n",
              fromPage.size(), median(fromPage), median(fromPageJson));
  return 0;
}
