#include "app/process_failure_policy.h"

FailureResponse ProcessFailurePolicy::respond(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                                              ULONGLONG nowMilliseconds) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The new engine starts with a clean record.
      lastRendererFailure_.reset();
      waitChosenAt_.reset();
      return FailureResponse::RestartEngine;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: {
      const bool repeated =
          lastRendererFailure_ && nowMilliseconds - *lastRendererFailure_ < kRepeatedFailureMilliseconds;
      lastRendererFailure_ = nowMilliseconds;
      return repeated ? FailureResponse::ShowFailurePage : FailureResponse::Reload;
    }
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // A busy page is still the user's work: never reloaded without asking.
      if (asking_ || (waitChosenAt_ && nowMilliseconds - *waitChosenAt_ < kQuietAfterWaitMilliseconds))
        return FailureResponse::None;
      asking_ = true;
      return FailureResponse::AskUser;
    default:
      // A frame's renderer, the GPU and the helper processes: the engine replaces them itself.
      return FailureResponse::None;
  }
}

void ProcessFailurePolicy::answered(UnresponsiveAnswer answer, ULONGLONG nowMilliseconds) {
  asking_ = false;
  if (answer == UnresponsiveAnswer::Wait) {
    waitChosenAt_ = nowMilliseconds;
  } else {
    waitChosenAt_.reset();
  }
}
