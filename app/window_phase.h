#pragma once
// The main window: created, dressed, bound to the native functions, shown until the user closes it.
#include <windows.h>

#include <cstdint>
#include <string_view>

#include "webview/engine.h"

// Marks every top-level document in the window as running inside the desktop shell on Windows.
// A frame has none of the native functions, so it is not marked either.
inline constexpr std::string_view kInitScript =
    "if (window.top === window) { window.__LUM_WINDOWS_NATIVE__ = true; window.__LUM_PLATFORM__ = 'windows'; "
    "}";

// Runs the window until its message loop ends. Throws when the window or its engine cannot be
// created (for instance with no WebView2 runtime), or when anything inside fails; the window is
// gone by the time the exception leaves.
void runWindowPhase(HINSTANCE instance, std::uint16_t serverPort,
                    webview::EnvironmentFactory engine = webview::installedRuntime());
