#pragma once
// The DevTools protocol connection to the browser. A reader thread receives messages and
// hands them to the thread that made the connection through a message-only window, so every
// reply and event runs on that (the host's UI) thread, inside its message loop, as the host
// expects of an engine's callbacks. Every command has a time limit.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "devengine/protocol/json.h"
#include "devengine/protocol/websocket.h"

namespace devengine {

constexpr DWORD kCommandTimeLimitMs = 20000;

class Protocol : public std::enable_shared_from_this<Protocol> {
 public:
  // error is empty on success; result is the command's result object.
  using Reply = std::function<void(const Json& result, const std::string& error)>;
  using EventListener =
      std::function<void(const std::string& method, const Json& params, const std::string& sessionId)>;

  // Made with std::make_shared: a reply may release the last owner while it runs.
  explicit Protocol(std::unique_ptr<WebSocket> socket);
  ~Protocol();
  Protocol(const Protocol&) = delete;
  Protocol& operator=(const Protocol&) = delete;

  void send(const std::string& method, Json params, const std::string& sessionId, Reply reply,
            DWORD timeLimitMs = kCommandTimeLimitMs);
  // Safe from any thread: an event of the engine's own (a JSON message as the browser's are),
  // dispatched to the listeners on this thread in order with the browser's.
  void inject(std::string message);
  // Listeners are called in the order they were added; a listener stays for the connection's life.
  int listen(EventListener listener);
  void unlisten(int id);
  // Runs fn on this thread after the delay (through the message loop).
  void after(DWORD delayMs, std::function<void()> fn);
  void onClosed(std::function<void()> closed) { closed_ = std::move(closed); }
  bool open() const { return open_; }
  // Ends the connection and waits for the reader (at most the time limit).
  void close();

 private:
  struct Pending {
    Reply reply;
    ULONGLONG deadline;
  };

  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void readLoop();
  void deliverArrived();
  void dispatch(const std::string& text);
  void expireCommands();
  void failAll(const std::string& error);

  std::unique_ptr<WebSocket> socket_;
  HWND window_ = nullptr;
  std::thread reader_;
  std::mutex arrivedLock_;
  std::deque<std::string> arrived_;
  bool readerEnded_ = false;
  bool open_ = true;
  long long nextId_ = 1;
  std::map<long long, Pending> pending_;
  std::map<int, EventListener> listeners_;
  int nextListener_ = 1;
  std::function<void()> closed_;
  std::map<UINT_PTR, std::function<void()>> timers_;
  UINT_PTR nextTimer_ = 100;
};

// A command that a view sends for one of its parts, to the browser or to its page's session; the
// view drops it once it is closed.
using ViewCommand = std::function<void(const std::string& method, Json params, Protocol::Reply reply)>;

}  // namespace devengine
