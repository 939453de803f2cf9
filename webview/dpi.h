#pragma once
// Per-monitor DPI awareness and the scaling of logical sizes.
#include <windows.h>

namespace webview {

// Best effort, newest mechanism first; a process that is already aware stays as it is.
void makeProcessDpiAware();

// The window's DPI, or 96 when it cannot be queried.
UINT windowDpi(HWND window);

// A size given at 96 DPI, in pixels at the given DPI.
SIZE scaleForDpi(SIZE logical, UINT dpi);

// The outer size that gives the window a client area of the given size (in pixels), with the
// window's styles and the frame metrics of the given DPI where the system can tell them.
SIZE outerSizeForClientArea(HWND window, SIZE client, UINT dpi);

}  // namespace webview
