#include "devengine/browser/chromium_launch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/unique_handle.h"
#include "devengine/launch_browser_script.h"
#include "devengine/protocol/engine_log.h"
#include "devengine/protocol/json.h"

namespace devengine {

namespace {

// The watcher runs in Debian's Python, which Wine starts as a Linux program.
constexpr const wchar_t* kPython = L"Z:\\usr\\bin\\python3";

const char* const kBrowserArguments[] = {
    "--remote-debugging-port=0",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-quic",
    "--disable-default-apps",
    // WebView2 has no popup blocker: the host judges each request for a new window.
    "--disable-popup-blocking",
    "--password-store=basic",
    "--disable-features=Translate,MediaRouter",
    // Off every screen until the view is laid over the host's window: a blank window at the
    // screen's corner would flash there at each start.
    "--window-position=-20000,-20000",
    "--window-size=800,600",
    "--ozone-platform=x11",  // an X11 window, as Wine's are, so that positions mean the same
    "--test-type",           // no warning bar about the flags
    "--app=data:text/html,",
};

bool writeFile(const std::wstring& path, const std::string& content) {
  const UniqueFileHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  return WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
         written == content.size();
}

std::optional<std::string> readFile(const std::wstring& path) {
  const UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::nullopt;
  std::string content;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) content.append(chunk, got);
  return content;
}

// A file of the profile that the host locks for as long as it wants its browser. Each start
// has a new file of its own: the watcher of an earlier start (of this program or of an earlier
// one with the same process id) may still hold its lease and removes it when it ends.
UniqueFileHandle takeLease(const std::wstring& folder, std::wstring& path) {
  static LONG starts = 0;
  UniqueFileHandle lease;
  for (int attempt = 0; attempt < 100 && !lease.valid(); ++attempt) {
    path = folder + L"\\browser-lease-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(InterlockedIncrement(&starts));
    lease = UniqueFileHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!lease.valid() && GetLastError() != ERROR_FILE_EXISTS) return lease;
  }
  if (!lease.valid()) return lease;
  OVERLAPPED whole{};
  if (!LockFileEx(lease.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole))
    return UniqueFileHandle();
  return lease;
}

}  // namespace

std::string chromiumPath() {
  wchar_t value[1024];
  const DWORD length = GetEnvironmentVariableW(L"DEVENGINE_CHROMIUM", value, 1024);
  if (length > 0 && length < 1024) return utf16ToUtf8(value);
  return "/usr/bin/chromium";
}

std::string unixPath(const std::wstring& windowsPath) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  static const auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return "";
  char* path = toUnix(windowsPath.c_str());
  if (!path) return "";
  std::string result(path);
  HeapFree(GetProcessHeap(), 0, path);
  return result;
}

std::optional<int> browserExitStatus(const std::wstring& profileFolder) {
  const std::optional<std::string> text = readFile(profileFolder + L"\\browser-ended");
  if (!text || text->empty() || text->back() != '\n') return std::nullopt;
  return std::atoi(text->c_str());
}

std::optional<StartedBrowser> launchChromium(const BrowserLaunch& launch, std::string& error) {
  const std::wstring& folder = launch.profileFolder;
  const std::string profile = unixPath(folder);
  if (profile.empty()) {
    error = "the profile folder has no Linux path (is this Wine?)";
    return std::nullopt;
  }
  const std::wstring portFile = folder + L"\\DevToolsActivePort";
  const std::wstring endedFile = folder + L"\\browser-ended";
  DeleteFileW(portFile.c_str());
  DeleteFileW(endedFile.c_str());
  // A new profile starts without the browser's translation offer, which WebView2 does not make.
  const std::wstring preferences = folder + L"\\Default\\Preferences";
  if (GetFileAttributesW(preferences.c_str()) == INVALID_FILE_ATTRIBUTES) {
    CreateDirectoryW((folder + L"\\Default").c_str(), nullptr);
    writeFile(preferences, R"({"translate":{"enabled":false}})");
  }
  const std::wstring script = folder + L"\\launch-browser.py";
  if (!writeFile(script, kLaunchBrowserScript)) {
    error = "the launch script could not be written";
    return std::nullopt;
  }
  StartedBrowser started;
  std::wstring leasePath;
  started.lease = takeLease(folder, leasePath);
  if (!started.lease.valid()) {
    error = "the browser's lease file could not be locked (error " + std::to_string(GetLastError()) + ")";
    return std::nullopt;
  }

  started.keys = std::make_unique<KeyChannel>();
  std::vector<std::string> arguments = {unixPath(script),    std::to_string(started.keys->port()),
                                        unixPath(leasePath), profile,
                                        launch.chromium,     "--user-data-dir=" + profile};
  for (const char* argument : kBrowserArguments) arguments.emplace_back(argument);
  for (const std::string& argument : launch.arguments) arguments.push_back(argument);
  std::wstring commandLine = quoteArgument(kPython);
  for (const std::string& argument : arguments) commandLine += L" " + quoteArgument(utf8ToUtf16(argument));

  // Changes in the profile folder wake the wait for the port file below.
  const FolderChanges changes(FindFirstChangeNotificationW(
      folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(kPython, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    error = "starting the browser failed (error " + std::to_string(GetLastError()) + ")";
    // No watcher to take the lease file away.
    started.lease = UniqueFileHandle();
    DeleteFileW(leasePath.c_str());
    return std::nullopt;
  }
  log("start: the browser's watcher runs");
  // Wine gives no handles for a Linux process; the lease ends the browser.
  const UniqueHandle thread(process.hThread);
  const UniqueHandle watcher(process.hProcess);

  // The browser writes its port and endpoint path once it listens.
  const ULONGLONG deadline = GetTickCount64() + kBrowserStartTimeLimitMs;
  for (;;) {
    if (const std::optional<std::string> port = readFile(portFile)) {
      const std::size_t newline = port->find('\n');
      if (newline != std::string::npos && port->size() > newline + 1) {
        std::string path = port->substr(newline + 1);
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        const int number = std::atoi(port->substr(0, newline).c_str());
        if (number > 0 && number < 65536 && !path.empty()) {
          log("start: the browser's DevTools port is known");
          const DWORD left =
              static_cast<DWORD>(deadline > GetTickCount64() ? deadline - GetTickCount64() : 1000);
          started.connection = WebSocket::connect(static_cast<std::uint16_t>(number), path, left, error);
          if (!started.connection) return std::nullopt;  // the lease goes, and the browser with it
          return started;
        }
      }
    }
    if (const std::optional<std::string> ended = readFile(endedFile)) {
      error = "the browser ended at its start (status " + *ended + "); see chromium.log in the profile";
      return std::nullopt;
    }
    const ULONGLONG now = GetTickCount64();
    if (now > deadline) {
      error = "the browser did not listen within the time limit";
      return std::nullopt;
    }
    // A change in the folder, or a look again in a while should the notice not come.
    const DWORD wait = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, changes.valid() ? 250 : 20));
    if (!changes.valid())
      Sleep(wait);
    else if (WaitForSingleObject(changes.get(), wait) == WAIT_OBJECT_0)
      FindNextChangeNotification(changes.get());
  }
}

}  // namespace devengine
