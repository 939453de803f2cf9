#include "app/browser_fallback.h"

#include <shellapi.h>
#include <shlobj.h>

#include "app/addresses.h"
#include "app/cloud_mirrors.h"
#include "app/fallback_window.h"
#include "app/window_size.h"
#include "common/file_attributes.h"
#include "common/text.h"

std::vector<std::wstring> browserCandidates(std::wstring_view localAppDataFolder) {
  return {
      L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
      L"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe",
      L"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
      L"C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe",
      std::wstring(localAppDataFolder) + L"\\Yandex\\YandexBrowser\\Application\\browser.exe",
  };
}

std::wstring browserParameters(std::wstring_view address) {
  return L"--app=\"" + std::wstring(address) + L"\" --window-size=" + std::to_wstring(kWindowWidth) + L"," +
         std::to_wstring(kWindowHeight);
}

std::wstring fallbackAddress(std::uint16_t serverPort, std::string_view mirror2Origin) {
  if (serverPort != 0) return utf8ToWide(localApplicationAddress(serverPort));
  return utf8ToWide(mirrorEntry(mirror2Origin));
}

void launchBrowserApp(const std::wstring& address) {
  wchar_t localAppData[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, localAppData);
  const std::wstring parameters = browserParameters(address);
  for (const auto& candidate : browserCandidates(localAppData)) {
    if (isExistingFile(candidate)) {
      ShellExecuteW(nullptr, L"open", candidate.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
      return;
    }
  }
  ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void runBrowserFallback(std::uint16_t serverPort, DWORD keepAliveMs) {
  const std::wstring address = fallbackAddress(serverPort, kCloudMirrorOrigins[1]);
  launchBrowserApp(address);
  // The server's threads are detached: the process must live for them to serve the browser. A
  // new start meanwhile opens the same address again.
  if (serverPort != 0) keepServingTheBrowser(keepAliveMs, [&address] { launchBrowserApp(address); });
}
