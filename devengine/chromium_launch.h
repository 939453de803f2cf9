#pragma once
// Starts Debian's Chromium from inside Wine and connects to its DevTools endpoint.
//
// The browser runs as a Linux process beside the host: Wine starts a Linux program given a
// Z:\ path. A small watcher script between them ends the browser when the host process is
// gone (Wine cannot end a Linux process it started) or when the engine leaves a stop file in
// the profile folder. The browser's profile is the "EBWebView" folder inside the host's user
// data folder, where WebView2 keeps its own profile, so storage survives restarts the same way.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devengine/arguments.h"
#include "devengine/websocket.h"

namespace devengine {

constexpr DWORD kBrowserStartTimeLimitMs = 30000;

struct BrowserLaunch {
  std::wstring profileFolder;          // Windows path of the profile folder (exists)
  std::string chromium;                // Linux path of the browser
  std::vector<std::string> arguments;  // further browser arguments
};

// The browser path: $DEVENGINE_CHROMIUM, else /usr/bin/chromium.
std::string chromiumPath();
// The Linux path of a Windows path, through Wine; empty where there is no Wine.
std::string unixPath(const std::wstring& windowsPath);

// Blocks until the browser listens (at most the time limit). Gives the connection to the
// browser endpoint, or nothing and the reason.
std::unique_ptr<WebSocket> launchChromium(const BrowserLaunch& launch, std::string& error);
// The browser's exit status as its watcher recorded it (128 + the signal for a signal), once it
// has ended.
std::optional<int> browserExitStatus(const std::wstring& profileFolder);
// Asks the watcher to end the browser.
void requestBrowserEnd(const std::wstring& profileFolder);

}  // namespace devengine
