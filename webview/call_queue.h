#pragma once
// The page's calls of bound functions: deferred inside the engine's event, run one at a time from
// the message loop, answered or refused by the sender's trust. Knows no window and no engine:
// the host hands it four hooks.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "webview/call_message.h"

namespace webview {

// Receives a call's argument array (UTF-8 JSON text, exactly as the page's JSON.stringify
// wrote it) and returns the result text that the page parses with JSON.parse.
using BindingHandler = std::function<std::string(const std::string& argumentsJson)>;
// The same, told also which document called: its address as the engine reports it (UTF-8).
using SenderAwareBindingHandler =
    std::function<std::string(const std::string& argumentsJson, const std::string& senderAddress)>;
// Settles the page's promise of one call with a result text. Called once, from the message loop;
// a second call, or one after the window is gone, does nothing.
using BindingReply = std::function<void(const std::string& resultText)>;
// A handler that answers later: it starts the work and returns; reply settles the call when the
// work ends. From the queue's view the call has run once the handler returns, so other calls go on
// meanwhile.
using AsyncBindingHandler = std::function<void(const std::string& argumentsJson,
                                               const std::string& senderAddress, BindingReply reply)>;

struct CallQueueHooks {
  // Runs the task later from the message loop, one call at a time: a call that arrives while
  // another is still running (inside a modal dialog's loop) waits until that one has returned.
  std::function<void(std::function<void()> task)> defer;
  // Posts a message to the document shown now.
  std::function<void(const std::wstring& message)> send;
  // Whether the document at this address (as the engine reports it) gets answers.
  std::function<bool(const std::string& documentAddress)> trusts;
  // The engine's address of the document shown now; "" when it cannot say.
  std::function<std::string()> shownDocument;
};

class CallQueue {
 public:
  explicit CallQueue(CallQueueHooks hooks) : hooks_(std::move(hooks)) {}
  ~CallQueue() { *alive_ = false; }
  CallQueue(const CallQueue&) = delete;
  CallQueue& operator=(const CallQueue&) = delete;

  bool has(const std::string& name) const {
    return bindings_.count(name) != 0 || asyncBindings_.count(name) != 0;
  }
  void add(const std::string& name, SenderAwareBindingHandler handler) {
    bindings_[name] = std::move(handler);
  }
  void addAsync(const std::string& name, AsyncBindingHandler handler) {
    asyncBindings_[name] = std::move(handler);
  }
  void remove(const std::string& name) {
    bindings_.erase(name);
    asyncBindings_.erase(name);
  }

  // A message from the page, inside the engine's event: the call is only deferred, so that its
  // handler may open modal windows without holding the event. sender is the engine's own
  // account of the calling document, which the document cannot write. A message that is no
  // call is ignored; one too big to keep is refused at once.
  void receive(std::wstring_view message, std::wstring_view sender);

 private:
  struct QueuedCall {
    BoundCall call;
    std::string sender;
  };

  void answer(QueuedCall& queued);
  void refuse(const std::wstring& callId, const std::string& reason);
  void deliver(const std::wstring& callId, const std::string& result);
  BindingReply laterReply(const std::wstring& callId);

  CallQueueHooks hooks_;
  std::map<std::string, SenderAwareBindingHandler> bindings_;
  std::map<std::string, AsyncBindingHandler> asyncBindings_;
  // Deferred calls and the replies given out to asynchronous handlers check it, so that none
  // outlives the queue.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace webview
