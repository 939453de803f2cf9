#pragma once
// Handlers registered on the engine's events, each held with the object it was registered on
// and the token the engine gave for it. They are taken off again, newest first, when their
// owner lets them go: a handler that captures its owner must not outlive it in the engine.
#include <windows.h>

#include <functional>
#include <utility>
#include <vector>

#include "webview/com_ptr.h"

namespace webview {

class EventRegistrations {
 public:
  EventRegistrations() = default;
  EventRegistrations(EventRegistrations&& other) noexcept : removals_(std::exchange(other.removals_, {})) {}
  EventRegistrations& operator=(EventRegistrations&& other) noexcept {
    if (this != &other) {
      clear();
      removals_ = std::exchange(other.removals_, {});
    }
    return *this;
  }
  EventRegistrations(const EventRegistrations&) = delete;
  EventRegistrations& operator=(const EventRegistrations&) = delete;
  ~EventRegistrations() { clear(); }

  // Registers handler on source through its add method, as in
  //   add(core, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed, handler).
  // Kept only when the engine took it; the engine's answer is returned.
  template <class Source, class Add, class Remove, class Handler>
  HRESULT add(Source* source, Add addMethod, Remove removeMethod, Handler* handler) {
    if (!source) return E_POINTER;
    EventRegistrationToken token{};
    const HRESULT added = (source->*addMethod)(handler, &token);
    if (FAILED(added)) return added;
    removals_.push_back([owner = ComPtr<Source>::share(source), removeMethod, token] {
      (void)(owner.get()->*removeMethod)(token);
    });
    return added;
  }

  // Takes every handler off, newest first.
  void clear() {
    while (!removals_.empty()) {
      const std::function<void()> remove = std::move(removals_.back());
      removals_.pop_back();
      remove();
    }
  }
  bool empty() const { return removals_.empty(); }

 private:
  std::vector<std::function<void()>> removals_;
};

}  // namespace webview
