#pragma once
// What the main window does when one of the engine's processes fails or stops answering.
#include <windows.h>

#include <optional>

#include "webview/webview2.h"

enum class FailureResponse {
  None,             // the engine recovers by itself (GPU, utility and other helper processes)
  Reload,           // the page's renderer is gone: load the document again
  ShowFailurePage,  // it failed again soon after a reload: our own page, reloaded by the user
  RestartEngine,    // the browser process is gone: a new engine in the same window
  AskUser,          // the page is busy: ask whether to wait or reload, and throw nothing away unasked
};

// How the question about a busy page ended.
enum class UnresponsiveAnswer {
  Wait,               // "Подождать", or the dialog closed without a choice
  Reload,             // "Перезагрузить"
  PageAnsweredAgain,  // the page answered, and the dialog closed by itself
};

// A renderer failure this soon after the previous one is not reloaded again, so that a page
// that kills its renderer cannot keep the window reloading.
inline constexpr ULONGLONG kRepeatedFailureMilliseconds = 60'000;

// After "Подождать" the engine's further reports of the same busy page (about one every 15 s)
// are not asked about for this long. A minute lets a long voice synthesis go on through four
// reports without the question coming back at each, and still asks within a minute about a
// page that is stuck for good.
inline constexpr ULONGLONG kQuietAfterWaitMilliseconds = 60'000;

class ProcessFailurePolicy {
 public:
  // nowMilliseconds comes from a clock that only moves forward (GetTickCount64).
  FailureResponse respond(COREWEBVIEW2_PROCESS_FAILED_KIND kind, ULONGLONG nowMilliseconds);
  // Ends the question that AskUser opened; until then no further one is asked.
  void answered(UnresponsiveAnswer answer, ULONGLONG nowMilliseconds);

 private:
  std::optional<ULONGLONG> lastRendererFailure_;
  bool asking_ = false;
  std::optional<ULONGLONG> waitChosenAt_;
};
