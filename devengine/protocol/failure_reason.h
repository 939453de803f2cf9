#pragma once
// How the engine names the reason a browser process ended, from what the browser and the
// browser's watcher report.
#include <optional>
#include <string>

#include "webview/webview2.h"

namespace devengine {

// A renderer's end as the browser reports it: a termination status such as "crashed",
// "killed", "oom" or "failed to launch".
COREWEBVIEW2_PROCESS_FAILED_REASON rendererFailureReason(const std::string& status);

// The browser's exit status as its watcher records it (128 + the signal for a signal, as a shell);
// nothing when it was not recorded.
COREWEBVIEW2_PROCESS_FAILED_REASON browserFailureReason(std::optional<int> status);

}  // namespace devengine
