#pragma once
// The main window: created, dressed, bound to the native functions, shown until the user closes it.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "webview/engine.h"

class OfflineStartPage;
class PackChannel;

// Marks every top-level document in the window as running inside the desktop shell on Windows.
// A frame has none of the native functions, so it is not marked either.
inline constexpr std::string_view kInitScript =
    "if (window.top === window) { window.__LUM_WINDOWS_NATIVE__ = true; window.__LUM_PLATFORM__ = 'windows'; "
    "}";

// The program's own loopback server, as the window shows it.
struct LocalServer {
  std::uint16_t port = 0;  // 0: no server runs
  // Set when the server serves the start page rather than the local application; the window
  // tells it the server that the user chose by hand.
  std::shared_ptr<OfflineStartPage> startPage;
  // The voice pack's byte road on the server, when the server serves the local application.
  std::shared_ptr<PackChannel> packChannel;
};

// Runs the window until its message loop ends. Throws when the window or its engine cannot be
// created (for instance with no WebView2 runtime), or when anything inside fails; the window is
// gone by the time the exception leaves. Without a server the window shows the start page from
// text, where it can still reach the cloud but gets no native functions.
void runWindowPhase(HINSTANCE instance, const LocalServer& server,
                    webview::EnvironmentFactory engine = webview::installedRuntime());
