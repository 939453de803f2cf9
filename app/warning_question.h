#pragma once
// The program's questions to the user: a task dialog over the window, with the window's title, a
// warning icon, two choices and the first of them as the default; Esc and the caption's close
// choose nothing.
#include <windows.h>
// after windows.h
#include <commctrl.h>

#include "app/window_title.h"

inline TASKDIALOGCONFIG warningQuestion(HWND owner, const wchar_t* heading, const wchar_t* text,
                                        const TASKDIALOG_BUTTON (&buttons)[2]) {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = kWindowTitle;
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszMainInstruction = heading;
  config.pszContent = text;
  config.pButtons = buttons;
  config.cButtons = 2;
  config.nDefaultButton = buttons[0].nButtonID;
  return config;
}
