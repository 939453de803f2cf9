#include "app/unresponsive_page_question.h"

void UnresponsivePageQuestion::ask(webview::Window& window, ProcessFailurePolicy& policy) {
  auto dialog = std::make_shared<UnresponsiveDialog>();
  open_ = dialog;
  probe(window, dialog);
  const auto owner = window.nativeWindow();
  const UnresponsiveAnswer answer = dialog->ask(owner.ok() ? owner.value() : nullptr);
  open_.reset();
  // The window closed while the question was open (the taskbar's close, with the page stuck). The
  // dialog's own loop may have taken the message that ends the program's loop: it is posted again.
  if (!window.nativeWindow().ok()) {
    PostQuitMessage(0);
    return;
  }
  policy.answered(answer, GetTickCount64());
  if (answer == UnresponsiveAnswer::Reload) (void)window.reload();
}

void UnresponsivePageQuestion::withdraw() {
  if (open_) open_->close();
}

void UnresponsivePageQuestion::probe(webview::Window& window,
                                     const std::weak_ptr<UnresponsiveDialog>& asked) {
  const ULONGLONG sent = GetTickCount64();
  (void)window.probePage([&window, asked, sent](bool answered) {
    const auto dialog = asked.lock();
    if (!dialog) return;
    if (answered) {
      dialog->close();
      return;
    }
    // The engine stopped waiting on a time limit of its own while the page is still busy: the
    // page is asked again. An engine that refuses at once is not asked in a loop.
    if (GetTickCount64() - sent >= kProbeRetryMilliseconds) probe(window, asked);
  });
}
