#pragma once
// The main window's dressing: title, size, icons, dark caption and place on the screen, and the
// start page's background behind everything before a page paints.
#include <windows.h>

#include "common/unique_handle.h"
#include "webview/webview.h"

// #090D16, the start page's background: the caption, and the window and engine before a page paints.
inline constexpr COLORREF kStartPageBackground = RGB(0x09, 0x0D, 0x16);

// Icons from LoadImageW, destroyed after the window that shows them.
struct WindowIcons {
  LoadedIcon big;
  LoadedIcon small;
};

// Dresses the window while its engine starts. Gives the native window, or nullptr when the
// library has none (the window is then dressed only as far as the library goes).
HWND dressWindow(webview::Window& window, HINSTANCE instance, WindowIcons& icons);
