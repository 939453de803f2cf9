#include "app/single_instance.h"

#include <windows.h>

#include "app/window_title.h"

void raiseFirstInstanceWindow() {
  const HWND window = FindWindowW(nullptr, kWindowTitle);
  if (!window) return;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}
