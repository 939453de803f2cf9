#include "devengine/chromium_launch.h"

#include <cstdio>
#include <cstdlib>

#include "common/unique_handle.h"
#include "devengine/engine_log.h"
#include "devengine/json.h"

namespace devengine {

namespace {

// Arguments: the host's Linux process id, the profile folder, the browser and its arguments.
constexpr const char* kWatcherScript = R"script(#!/bin/sh
# Runs the browser for the engine and ends it with its host process.
host=$1
profile=$2
shift 2
# A browser of this profile that is still ending would take the new start over: wait for it.
previous=$(readlink "$profile/SingletonLock" 2>/dev/null)
for _ in $(seq 100); do
  [ -n "$previous" ] && kill -0 "${previous##*-}" 2>/dev/null || break
  sleep 0.1
done
if [ "$(id -u)" = 0 ]; then set -- "$@" --no-sandbox; fi
"$@" >>"$profile/chromium.log" 2>&1 &
browser=$!
while kill -0 "$browser" 2>/dev/null; do
  if [ ! -d "/proc/$host" ] || [ -e "$profile/stop-browser" ]; then
    kill "$browser" 2>/dev/null
    break
  fi
  sleep 0.2
done
wait "$browser"
echo "$?" >"$profile/browser-ended"
rm -f "$profile/stop-browser"
)script";

const char* const kBrowserArguments[] = {
    "--remote-debugging-port=0",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-quic",
    "--disable-default-apps",
    "--password-store=basic",
    "--disable-features=Translate,MediaRouter",
    "--window-position=0,0",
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

// The Linux process id of this process, which Wine shows at /proc/self.
std::string hostProcessId() {
  const std::optional<std::string> stat = readFile(L"Z:\\proc\\self\\stat");
  if (!stat) return "";
  const std::size_t space = stat->find(' ');
  return space == std::string::npos ? "" : stat->substr(0, space);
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

void requestBrowserEnd(const std::wstring& profileFolder) {
  writeFile(profileFolder + L"\\stop-browser", "stop\n");
}

std::unique_ptr<WebSocket> launchChromium(const BrowserLaunch& launch, std::string& error) {
  const std::wstring& folder = launch.profileFolder;
  const std::string profile = unixPath(folder);
  if (profile.empty()) {
    error = "the profile folder has no Linux path (is this Wine?)";
    return nullptr;
  }
  const std::string host = hostProcessId();
  if (host.empty()) {
    error = "the host's Linux process id is unknown";
    return nullptr;
  }
  const std::wstring portFile = folder + L"\\DevToolsActivePort";
  const std::wstring endedFile = folder + L"\\browser-ended";
  DeleteFileW(portFile.c_str());
  DeleteFileW(endedFile.c_str());
  DeleteFileW((folder + L"\\stop-browser").c_str());
  // A new profile starts without the browser's translation offer, which WebView2 does not make.
  const std::wstring preferences = folder + L"\\Default\\Preferences";
  if (GetFileAttributesW(preferences.c_str()) == INVALID_FILE_ATTRIBUTES) {
    CreateDirectoryW((folder + L"\\Default").c_str(), nullptr);
    writeFile(preferences, R"({"translate":{"enabled":false}})");
  }
  const std::wstring script = folder + L"\\launch-browser.sh";
  if (!writeFile(script, kWatcherScript)) {
    error = "the launch script could not be written";
    return nullptr;
  }

  std::vector<std::string> arguments = {unixPath(script), host, profile, launch.chromium,
                                        "--user-data-dir=" + profile};
  for (const char* argument : kBrowserArguments) arguments.emplace_back(argument);
  for (const std::string& argument : launch.arguments) arguments.push_back(argument);
  std::wstring commandLine = L"Z:\\bin\\sh";
  for (const std::string& argument : arguments) commandLine += L" " + quoteArgument(utf8ToUtf16(argument));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    error = "starting the browser failed (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  // Wine gives no handles for a Linux process; the watcher script ends the browser.
  const UniqueHandle thread(process.hThread);
  const UniqueHandle started(process.hProcess);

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
          const DWORD left =
              static_cast<DWORD>(deadline > GetTickCount64() ? deadline - GetTickCount64() : 1000);
          std::unique_ptr<WebSocket> socket =
              WebSocket::connect(static_cast<std::uint16_t>(number), path, left, error);
          if (!socket) requestBrowserEnd(folder);
          return socket;
        }
      }
    }
    if (const std::optional<std::string> ended = readFile(endedFile)) {
      error = "the browser ended at its start (status " + *ended + "); see chromium.log in the profile";
      return nullptr;
    }
    if (GetTickCount64() > deadline) {
      requestBrowserEnd(folder);
      error = "the browser did not listen within the time limit";
      return nullptr;
    }
    Sleep(50);
  }
}

}  // namespace devengine
