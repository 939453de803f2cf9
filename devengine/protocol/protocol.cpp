/*
 * Carries commands and events between the engine and the browser over a WebSocket. A reader thread
 * only queues what it receives and posts kArrived to a message-only window; parsing, replies,
 * listeners, time limits and delayed calls run in that window's procedure. The thread that
 * constructs a Protocol must therefore pump messages, or nothing is delivered. arrivedLock_ guards
 * the queue and readerEnded_, which the two threads share.
 */
#include "devengine/protocol/protocol.h"

#include <vector>

#include "common/module_path.h"
#include "devengine/protocol/engine_log.h"

namespace devengine {

namespace {

constexpr UINT kArrived = WM_APP + 1;
constexpr UINT_PTR kExpiryTimer = 1;
constexpr const wchar_t* kWindowClass = L"DevEngineProtocolWindow";

}  // namespace

Protocol::Protocol(std::unique_ptr<WebSocket> socket) : socket_(std::move(socket)) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = thisModule();
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);  // fails harmlessly once registered
  window_ =
      CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, thisModule(), nullptr);
  // Messages sent during CreateWindowExW come before this line, find no pointer and get the
  // default handling.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetTimer(window_, kExpiryTimer, 250, nullptr);
  // The reader starts last because it posts to window_ as soon as something arrives.
  reader_ = std::thread([this] { readLoop(); });
}

Protocol::~Protocol() {
  // The reader must be joined before the window goes, since it posts to it. Commands still pending
  // are then dropped without a call to their replies.
  close();
  pending_.clear();
  if (window_) {
    // Without the pointer, messages sent by DestroyWindow bypass shared_from_this(), which would
    // throw on an object already being destroyed.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void Protocol::close() {
  // Cleared first, so that deliverArrived finds wasOpen false and does not report the engine's own
  // close through closed_.
  open_ = false;
  if (socket_) socket_->shutdown();
  if (reader_.joinable()) reader_.join();
}

void Protocol::readLoop() {
  for (;;) {
    std::optional<std::string> message = socket_->receive();
    {
      const std::lock_guard<std::mutex> lock(arrivedLock_);
      if (message)
        arrived_.push_back(std::move(*message));
      else
        readerEnded_ = true;
    }
    PostMessageW(window_, kArrived, 0, 0);
    if (!message) return;
  }
}

void Protocol::inject(std::string message) {
  {
    const std::lock_guard<std::mutex> lock(arrivedLock_);
    arrived_.push_back(std::move(message));
  }
  PostMessageW(window_, kArrived, 0, 0);
}

void Protocol::send(const std::string& method, Json params, const std::string& sessionId, Reply reply,
                    DWORD timeLimitMs) {
  if (!open_) {
    if (reply) reply(Json(), "the browser connection is closed");
    return;
  }
  const long long id = nextId_++;
  Json message = Json::object();
  message.set("id", Json(id)).set("method", Json(std::string_view(method)));
  message.set("params", params.isObject() ? std::move(params) : Json::object());
  if (!sessionId.empty()) message.set("sessionId", Json(std::string_view(sessionId)));
  pending_[id] = Pending{std::move(reply), GetTickCount64() + timeLimitMs};
  if (!socket_->sendText(message.dump())) {
    // The entry leaves the table before its reply runs, because the reply may send again and
    // change the table.
    Pending failed = std::move(pending_[id]);
    pending_.erase(id);
    log("protocol: sending " + method + " failed");
    if (failed.reply) failed.reply(Json(), "sending " + method + " failed");
  }
}

void Protocol::after(DWORD delayMs, std::function<void()> fn) {
  // A timer id must never equal kExpiryTimer, or the window procedure would run expireCommands in
  // place of fn.
  const UINT_PTR id = nextTimer_++;
  timers_[id] = std::move(fn);
  SetTimer(window_, id, delayMs, nullptr);
}

int Protocol::listen(EventListener listener) {
  const int id = nextListener_++;
  listeners_[id] = std::move(listener);
  return id;
}

void Protocol::unlisten(int id) {
  listeners_.erase(id);
}

void Protocol::deliverArrived() {
  for (;;) {
    std::string text;
    bool ended = false;
    {
      const std::lock_guard<std::mutex> lock(arrivedLock_);
      if (!arrived_.empty()) {
        text = std::move(arrived_.front());
        arrived_.pop_front();
      } else {
        // The end is looked at only when the queue is empty, so messages received before it are
        // still delivered. Resetting the flag makes the end count once.
        ended = readerEnded_;
        readerEnded_ = false;
        if (!ended) return;
      }
    }
    if (ended) {
      const bool wasOpen = open_;
      open_ = false;
      failAll("the browser connection closed");
      if (wasOpen && closed_) closed_();
      return;
    }
    // The lock is released by now, so a listener or reply may call inject().
    dispatch(text);
  }
}

void Protocol::dispatch(const std::string& text) {
  const std::optional<Json> message = parseJson(text);
  if (!message) {
    log("protocol: a message that is not JSON");
    return;
  }
  const Json& id = (*message)["id"];
  if (!id.isNull()) {
    const auto found = pending_.find(static_cast<long long>(id.asNumber()));
    // An answer that comes after its command expired finds no entry and is dropped.
    if (found == pending_.end()) return;
    Reply reply = std::move(found->second.reply);
    pending_.erase(found);
    const Json& error = (*message)["error"];
    if (!reply) return;
    if (!error.isNull())
      reply(Json(), error["message"].asUtf8());
    else
      reply((*message)["result"], "");
    return;
  }
  const std::string method = (*message)["method"].asUtf8();
  const std::string sessionId = (*message)["sessionId"].asUtf8();
  // A listener may add or remove listeners.
  const std::map<int, EventListener> listeners = listeners_;
  // The loop runs over the copy, while the count check skips a listener that an earlier one
  // removed. One added meanwhile first hears the next event.
  for (const auto& [listenerId, listener] : listeners)
    if (listeners_.count(listenerId)) listener(method, (*message)["params"], sessionId);
}

// The expired commands leave the table before any reply runs: a reply may pump messages, and
// with them this function again, a dispatch or failAll, each of which changes the table.
void Protocol::expireCommands() {
  const ULONGLONG now = GetTickCount64();
  std::vector<Reply> expired;
  for (auto it = pending_.begin(); it != pending_.end();) {
    // The check runs on a 250 ms timer, so a command can outlast its limit by about one tick.
    if (it->second.deadline > now) {
      ++it;
      continue;
    }
    expired.push_back(std::move(it->second.reply));
    it = pending_.erase(it);
  }
  for (Reply& reply : expired) {
    log("protocol: a command had no answer within the time limit");
    if (reply) reply(Json(), "no answer within the time limit");
  }
}

void Protocol::failAll(const std::string& error) {
  std::map<long long, Pending> pending;
  // After the swap, a reply that sends a new command adds it to the empty table, not to the map
  // being walked.
  pending.swap(pending_);
  for (auto& [id, entry] : pending)
    if (entry.reply) entry.reply(Json(), error);
}

LRESULT CALLBACK Protocol::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* protocol = reinterpret_cast<Protocol*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // A reply, listener or fn may release the last other owner; this reference delays the destructor
  // until the procedure returns. It requires that a shared_ptr owns the Protocol.
  const std::shared_ptr<Protocol> keepAlive = protocol ? protocol->shared_from_this() : nullptr;
  if (protocol && message == kArrived) {
    protocol->deliverArrived();
    return 0;
  }
  if (protocol && message == WM_TIMER && wParam == kExpiryTimer) {
    protocol->expireCommands();
    return 0;
  }
  if (protocol && message == WM_TIMER) {
    // Windows timers repeat, so this one is stopped at its first tick to make after() a single
    // call.
    KillTimer(window, wParam);
    const auto found = protocol->timers_.find(wParam);
    if (found != protocol->timers_.end()) {
      const std::function<void()> fn = std::move(found->second);
      // Erased before the call, so fn may use after() and change timers_ freely.
      protocol->timers_.erase(found);
      fn();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace devengine
