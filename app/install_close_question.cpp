#include "app/install_close_question.h"

#include <commctrl.h>

#include "app/window_title.h"

namespace {

constexpr int kStopId = 100;
constexpr int kKeepId = 101;

}  // namespace

bool userStopsInstallToClose(HWND owner) {
  const TASKDIALOG_BUTTON buttons[] = {{kKeepId, kKeepWritingButton}, {kStopId, kStopAndCloseButton}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = kWindowTitle;
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszMainInstruction = kInstallRunningHeading;
  config.pszContent = kInstallRunningText;
  config.pButtons = buttons;
  config.cButtons = ARRAYSIZE(buttons);
  config.nDefaultButton = kKeepId;
  int chosen = 0;
  return SUCCEEDED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr)) && chosen == kStopId;
}
