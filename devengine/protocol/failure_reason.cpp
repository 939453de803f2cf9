#include "devengine/protocol/failure_reason.h"

namespace devengine {

COREWEBVIEW2_PROCESS_FAILED_REASON rendererFailureReason(const std::string& status) {
  if (status.find("oom") != std::string::npos) return COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY;
  if (status.find("kill") != std::string::npos) return COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED;
  if (status.find("crash") != std::string::npos) return COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
  if (status.find("launch") != std::string::npos) return COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED;
  return COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
}

COREWEBVIEW2_PROCESS_FAILED_REASON browserFailureReason(std::optional<int> status) {
  // An exit of its own, with whatever code, was not asked for by anyone.
  if (!status || *status <= 128) return COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
  switch (*status - 128) {
    case 1:   // SIGHUP
    case 2:   // SIGINT
    case 9:   // SIGKILL
    case 15:  // SIGTERM
      return COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED;
    default:  // SIGSEGV, SIGABRT, SIGBUS, ...
      return COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
  }
}

}  // namespace devengine
