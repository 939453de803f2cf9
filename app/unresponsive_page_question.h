#pragma once
// The question about a busy page, one at a time: the dialog, the policy's record of the answer,
// and the probe whose answer closes the question by itself.
#include <memory>

#include "app/process_failure_policy.h"
#include "app/unresponsive_dialog.h"
#include "webview/webview.h"

class UnresponsivePageQuestion {
 public:
  // Asks, modal to the window, and reloads the page when the user chooses so.
  void ask(webview::Window& window, ProcessFailurePolicy& policy);
  // The page is gone another way (its renderer or the browser exited): the question is moot.
  void withdraw();

 private:
  // The page answering a trivial script closes the question.
  static void probe(webview::Window& window, const std::weak_ptr<UnresponsiveDialog>& asked);

  static constexpr ULONGLONG kProbeRetryMilliseconds = 1000;
  std::shared_ptr<UnresponsiveDialog> open_;
};
