#include "webview/call_queue.h"

#include <new>
#include <optional>
#include <utility>

#include "common/text.h"

namespace webview {

void CallQueue::receive(std::wstring_view message, std::wstring_view sender) {
  try {
    std::optional<BoundCall> call = parseCallMessage(message);
    if (!call) return;
    hooks_.defer([this, alive = std::weak_ptr<bool>(alive_),
                  queued = QueuedCall{std::move(*call), wideToUtf8(sender)}]() mutable {
      const std::shared_ptr<bool> queue = alive.lock();
      if (queue && *queue) answer(queued);
    });
  } catch (const std::bad_alloc&) {
    // Too big to keep: the page learns at once instead of waiting for ever.
    try {
      if (const std::optional<std::wstring> id = callIdOf(message))
        refuse(*id, "Not enough memory for the call");
    } catch (const std::bad_alloc&) {
      // Nothing more can be done inside the engine's event; the window stays.
    }
  }
}

void CallQueue::answer(QueuedCall& queued) {
  BoundCall& call = queued.call;
  try {
    if (!hooks_.trusts(queued.sender)) {
      refuse(call.id, call.name + " is not available to this document");
      return;
    }
    const auto binding = bindings_.find(call.name);
    if (binding == bindings_.end()) {
      const auto later = asyncBindings_.find(call.name);
      // A name without a binding gets no answer, so the page's promise stays pending.
      if (later == asyncBindings_.end()) return;
      const AsyncBindingHandler handler = later->second;
      handler(call.argumentsJson, queued.sender, laterReply(call.id));
      return;
    }
    const SenderAwareBindingHandler handler = binding->second;  // the handler may bind further names
    deliver(call.id, handler(call.argumentsJson, queued.sender));
  } catch (const std::bad_alloc&) {
    std::string().swap(call.argumentsJson);  // give back what we can before answering
    try {
      refuse(call.id, "Not enough memory for " + call.name);
    } catch (const std::bad_alloc&) {
      // Not even the refusal fits: the promise stays pending, the window stays.
    }
  }
}

void CallQueue::deliver(const std::wstring& callId, const std::string& result) {
  // An answer goes to whatever document the window shows now. When the page has moved on to
  // a stranger's document while the call ran (a Save dialog stays open as long as the user
  // likes), the caller is gone and the answer is not the stranger's to read.
  if (hooks_.trusts(hooks_.shownDocument())) hooks_.send(replyMessage(callId, result));
}

BindingReply CallQueue::laterReply(const std::wstring& callId) {
  auto answered = std::make_shared<bool>(false);
  return [this, alive = std::weak_ptr<bool>(alive_), answered, callId](const std::string& result) {
    const std::shared_ptr<bool> queue = alive.lock();
    if (!queue || !*queue || *answered) return;
    *answered = true;
    deliver(callId, result);
  };
}

void CallQueue::refuse(const std::wstring& callId, const std::string& reason) {
  hooks_.send(rejectionMessage(callId, reason));
}

}  // namespace webview
