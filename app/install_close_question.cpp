#include "app/install_close_question.h"

#include "app/warning_question.h"

namespace {

constexpr int kStopId = 100;
constexpr int kKeepId = 101;

}  // namespace

bool userStopsInstallToClose(HWND owner) {
  const TASKDIALOG_BUTTON buttons[] = {{kKeepId, kKeepWritingButton}, {kStopId, kStopAndCloseButton}};
  TASKDIALOGCONFIG config = warningQuestion(owner, kInstallRunningHeading, kInstallRunningText, buttons);
  int chosen = 0;
  return SUCCEEDED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr)) && chosen == kStopId;
}
