#pragma once
// Starts Debian's Chromium from inside Wine and connects to its DevTools endpoint.
//
// The browser runs as a Linux process beside the host: Wine starts a Linux program given a
// Z:\ path, but gives no handle to end it. A small watcher between them ends the browser when
// the host lets go of its lease on a file: the host does to end the browser, and Wine does
// when the host process ends, however it ends. The browser's profile is the "EBWebView" folder inside the
// host's user data folder, where WebView2 keeps its own profile, so storage survives restarts the same way.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "devengine/browser/key_channel.h"
#include "devengine/protocol/arguments.h"
#include "devengine/protocol/websocket.h"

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

// A browser that listens: the connection to its endpoint, and the lease that keeps it running.
// Closing the lease ends the browser (after 2 s for closing by itself).
struct StartedBrowser {
  std::unique_ptr<WebSocket> connection;
  UniqueFileHandle lease;
  std::unique_ptr<KeyChannel> keys;
};

// Blocks until the browser listens (at most the time limit). Gives the started browser, or
// nothing and the reason.
std::optional<StartedBrowser> launchChromium(const BrowserLaunch& launch, std::string& error);
// The browser's exit status as its watcher recorded it (128 + the signal for a signal), once it
// has ended.
std::optional<int> browserExitStatus(const std::wstring& profileFolder);

}  // namespace devengine
