#pragma once
// The engine's reports of failed processes, handed to the owner from the message loop.
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "webview/webview2.h"

namespace webview {

// One failure of the engine's processes, as the engine reported it.
struct ProcessFailure {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
  // Only when the runtime tells them (newer runtimes do).
  std::optional<COREWEBVIEW2_PROCESS_FAILED_REASON> reason;
  int exitCode = 0;
  std::string description;  // UTF-8
};

// Runs from the message loop once the engine's event has returned, so it may reload, load
// another document or restart the engine.
using ProcessFailedHandler = std::function<void(const ProcessFailure&)>;

// What the event's arguments tell; nothing when they do not even tell the kind.
std::optional<ProcessFailure> readProcessFailure(ICoreWebView2ProcessFailedEventArgs* args);

class ProcessFailureQueue {
 public:
  // post arranges for handleNext() to be called later from the message loop.
  explicit ProcessFailureQueue(std::function<bool()> post) : post_(std::move(post)) {}

  void setHandler(ProcessFailedHandler handler) { handler_ = std::move(handler); }
  // Inside the engine's event: the owner's handler runs from the message loop, where it may
  // restart the engine without re-entering the engine from its own event.
  void push(ProcessFailure failure);
  // The oldest failure to the owner's handler; without a handler it is dropped.
  void handleNext();
  // Forgets the failures of an engine that is gone.
  void clear() { failures_.clear(); }

 private:
  std::function<bool()> post_;
  ProcessFailedHandler handler_;
  std::deque<ProcessFailure> failures_;
};

}  // namespace webview
