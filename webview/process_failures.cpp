#include "webview/process_failures.h"

#include <utility>

#include "common/text.h"
#include "webview/com_object.h"

namespace webview {

std::optional<ProcessFailure> readProcessFailure(ICoreWebView2ProcessFailedEventArgs* args) {
  if (!args) return std::nullopt;
  ProcessFailure failure;
  if (FAILED(args->get_ProcessFailedKind(&failure.kind))) return std::nullopt;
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

void ProcessFailureQueue::push(ProcessFailure failure) {
  failures_.push_back(std::move(failure));
  post_();
}

void ProcessFailureQueue::handleNext() {
  if (failures_.empty()) return;
  const ProcessFailure failure = std::move(failures_.front());
  failures_.pop_front();
  if (!handler_) return;
  const ProcessFailedHandler handler = handler_;  // it may replace itself
  handler(failure);
}

}  // namespace webview
