#pragma once
// While the application runs in a browser, the process has no window of its own to show. A hidden
// window of its own class stands in for it, so that a new start can ask for the browser again and
// the installer can ask the process to quit.
#include <windows.h>

#include <functional>

#include "product_identity.h"

// The class of the hidden window; the installer looks for it by this name too.
inline constexpr wchar_t kFallbackWindowClass[] = L"" LUMIREK_FALLBACK_WINDOW_CLASS_UTF8;

// Sent by a new start: open the application in the browser again.
inline constexpr UINT kOpenBrowserAgainMessage = WM_APP + 1;

// Runs the hidden window's message loop until keepAliveMs have passed or the window is closed
// (WM_CLOSE, as the installer sends it); openBrowser runs each time a new start asks for the
// browser again. Without the window (the system refused it) the process just sleeps the time.
void keepServingTheBrowser(DWORD keepAliveMs, const std::function<void()>& openBrowser);

// A new start's request to the process that serves the browser: true when one was found and asked.
bool askFallbackToOpenBrowserAgain();
