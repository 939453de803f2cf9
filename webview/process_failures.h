#pragma once
// The engine's reports of failed processes, as the owner of the window reads them.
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

}  // namespace webview
