#include "app/single_instance.h"

#include <windows.h>

#include "app/fallback_window.h"
#include "app/window_title.h"

void raiseFirstInstanceWindow() {
  const HWND window = FindWindowW(nullptr, kWindowTitle);
  if (!window) {
    askFallbackToOpenBrowserAgain();
    return;
  }
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

bool markRunningCopy() {
  // Never closed: the system closes it with the process, as it does the server's sockets.
  CreateMutexW(nullptr, FALSE, kRunningCopyMarkerName);
  return GetLastError() == ERROR_ALREADY_EXISTS;
}
