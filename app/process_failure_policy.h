#pragma once
// What the main window does when one of the engine's processes fails.
#include <windows.h>

#include <optional>

#include "webview/webview2.h"

enum class FailureResponse {
  None,             // the engine recovers by itself (GPU, utility and other helper processes)
  Reload,           // the page's renderer is gone or hangs: load the document again
  ShowFailurePage,  // it failed again soon after a reload: our own page, reloaded by the user
  RestartEngine,    // the browser process is gone: a new engine in the same window
};

// A renderer failure this soon after the previous one is not reloaded again, so that a page
// that kills its renderer cannot keep the window reloading.
inline constexpr ULONGLONG kRepeatedFailureMilliseconds = 60'000;

class ProcessFailurePolicy {
 public:
  // nowMilliseconds comes from a clock that only moves forward (GetTickCount64).
  FailureResponse respond(COREWEBVIEW2_PROCESS_FAILED_KIND kind, ULONGLONG nowMilliseconds);

 private:
  std::optional<ULONGLONG> lastRendererFailure_;
};
