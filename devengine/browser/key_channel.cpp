#include "devengine/browser/key_channel.h"

#include <winsock2.h>

#include "devengine/protocol/json.h"
#include "devengine/protocol/key_report.h"

namespace devengine {

namespace {

// Waits for the network events of the socket or for the stop; false once stopped.
bool waitFor(SOCKET socket, long events, HANDLE stop, WSANETWORKEVENTS& happened) {
  const UniqueHandle ready(WSACreateEvent());
  if (!ready.valid() || WSAEventSelect(socket, ready.get(), events) != 0) return false;
  const HANDLE handles[] = {stop, ready.get()};
  if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return false;
  return WSAEnumNetworkEvents(socket, ready.get(), &happened) == 0;
}

void deliverLine(Protocol& protocol, std::string_view line) {
  const std::optional<KeyReport> report = parseKeyReport(line);
  if (!report) return;
  Json params = Json::object()
                    .set("pressed", Json(report->pressed))
                    .set("key", Json(std::string_view(report->key)))
                    .set("windowLeft", Json(report->windowLeft))
                    .set("windowTop", Json(report->windowTop));
  protocol.inject(Json::object()
                      .set("method", Json(std::string_view(kAcceleratorKeyEvent)))
                      .set("params", std::move(params))
                      .dump());
}

}  // namespace

KeyChannel::KeyChannel() : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  WSADATA data{};
  winsock_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  if (!winsock_ || !stop_.valid()) return;
  listener_ = UniqueSocket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!listener_.valid()) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_.get(), 1) != 0 ||
      getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  port_ = ntohs(address.sin_port);
}

KeyChannel::~KeyChannel() {
  if (stop_.valid()) SetEvent(stop_.get());
  if (reader_.joinable()) reader_.join();
  listener_ = UniqueSocket();
  if (winsock_) WSACleanup();
}

void KeyChannel::deliverTo(Protocol* protocol) {
  if (port_ == 0 || reader_.joinable()) return;
  reader_ = std::thread([this, protocol] { run(protocol); });
}

// One watcher connects, once; its reports are lines.
void KeyChannel::run(Protocol* protocol) {
  WSANETWORKEVENTS happened{};
  if (!waitFor(listener_.get(), FD_ACCEPT, stop_.get(), happened)) return;
  const UniqueSocket watcher(accept(listener_.get(), nullptr, nullptr));
  if (!watcher.valid()) return;
  std::string pending;
  for (;;) {
    if (!waitFor(watcher.get(), FD_READ | FD_CLOSE, stop_.get(), happened)) return;
    char chunk[512];
    for (;;) {
      const int got = recv(watcher.get(), chunk, sizeof chunk, 0);
      if (got == 0) return;
      if (got < 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) return;
        break;
      }
      pending.append(chunk, static_cast<std::size_t>(got));
      for (std::size_t newline; (newline = pending.find('\n')) != std::string::npos;) {
        deliverLine(*protocol, std::string_view(pending).substr(0, newline));
        pending.erase(0, newline + 1);
      }
      if (pending.size() > 4096) pending.clear();  // no report is this long
    }
    if (happened.lNetworkEvents & FD_CLOSE) return;
  }
}

}  // namespace devengine
