/*
 * Copies what the engine tells about a failed process into a plain value that can be used after
 * the event.
 */
#include "webview/process_failures.h"

#include <utility>

#include "common/text.h"
#include "webview/com_object.h"

namespace webview {

std::optional<ProcessFailure> readProcessFailure(ICoreWebView2ProcessFailedEventArgs* args) {
  if (!args) return std::nullopt;
  ProcessFailure failure;
  if (FAILED(args->get_ProcessFailedKind(&failure.kind))) return std::nullopt;
  // Only the kind is required. Without this newer interface, or when one of its reads fails, the
  // failure is still returned with whatever could be read.
  if (const ComPtr<ICoreWebView2ProcessFailedEventArgs2> details =
          query<ICoreWebView2ProcessFailedEventArgs2>(args)) {
    COREWEBVIEW2_PROCESS_FAILED_REASON reason{};
    if (SUCCEEDED(details->get_Reason(&reason))) failure.reason = reason;
    details->get_ExitCode(&failure.exitCode);
    CoTaskString description;
    if (SUCCEEDED(details->get_ProcessDescription(description.put())) && description.get())
      failure.description = wideToUtf8(description.get());
  }
  return failure;
}

}  // namespace webview
