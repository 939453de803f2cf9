/*
 * Runs a two-button task dialog that the user or the program can end. ask() hands its own object
 * to the callback, which keeps the dialog's handle while the dialog exists, so that close() can
 * press the wait button from code. closedByPage_ is never reset, so one object serves one
 * question.
 */
#include "app/unresponsive_dialog.h"

#include "app/warning_question.h"

namespace {

// Both ids stay clear of IDCANCEL (2), which Esc yields: chosen is then not kReloadId, and the
// answer is Wait.
constexpr int kWaitId = 100;
constexpr int kReloadId = 101;

}  // namespace

UnresponsiveAnswer UnresponsiveDialog::ask(HWND owner) {
  if (closedByPage_) return UnresponsiveAnswer::PageAnsweredAgain;
  const TASKDIALOG_BUTTON buttons[] = {{kWaitId, kWaitButton}, {kReloadId, kReloadButton}};
  TASKDIALOGCONFIG config = warningQuestion(owner, kUnresponsiveHeading, kUnresponsiveText, buttons);
  config.pfCallback = callback;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(this);
  int chosen = 0;
  const HRESULT shown = TaskDialogIndirect(&config, &chosen, nullptr, nullptr);
  dialog_ = nullptr;
  // Checked before chosen, because close() ends the dialog with kWaitId, which would otherwise
  // pass for the user's own choice to wait.
  if (closedByPage_) return UnresponsiveAnswer::PageAnsweredAgain;
  // A dialog that could not be shown asks nothing: the page is left to run.
  return SUCCEEDED(shown) && chosen == kReloadId ? UnresponsiveAnswer::Reload : UnresponsiveAnswer::Wait;
}

void UnresponsiveDialog::close() {
  // Set even with no dialog yet: ask() and the TDN_CREATED branch look at it later.
  closedByPage_ = true;
  if (dialog_) SendMessageW(dialog_, TDM_CLICK_BUTTON, kWaitId, 0);
}

HRESULT CALLBACK UnresponsiveDialog::callback(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR self) {
  auto* asking = reinterpret_cast<UnresponsiveDialog*>(self);
  if (notification == TDN_CREATED) {
    asking->dialog_ = dialog;
    // The page may have answered between the report and the dialog.
    if (asking->closedByPage_) PostMessageW(dialog, TDM_CLICK_BUTTON, kWaitId, 0);
  } else if (notification == TDN_DESTROYED) {
    asking->dialog_ = nullptr;
  }
  return S_OK;
}
