#include "app/process_failure_policy.h"

FailureResponse ProcessFailurePolicy::respond(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                                              ULONGLONG nowMilliseconds) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The new engine starts with a clean record.
      lastRendererFailure_.reset();
      return FailureResponse::RestartEngine;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: {
      const bool repeated =
          lastRendererFailure_ && nowMilliseconds - *lastRendererFailure_ < kRepeatedFailureMilliseconds;
      lastRendererFailure_ = nowMilliseconds;
      return repeated ? FailureResponse::ShowFailurePage : FailureResponse::Reload;
    }
    default:
      // A frame's renderer, the GPU and the helper processes: the engine replaces them itself.
      return FailureResponse::None;
  }
}
