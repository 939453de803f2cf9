#include "webview/theme.h"

#include <dwmapi.h>

#include <cwchar>

namespace webview {

namespace {

// Older SDK headers lack the name; the value is fixed by Windows.
constexpr DWORD kImmersiveDarkModeAttribute = 20;

}  // namespace

bool appsUseDarkTheme() {
  DWORD light = 1;
  DWORD size = sizeof light;
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return status == ERROR_SUCCESS && light == 0;
}

void applyThemeToCaption(HWND window) {
  const BOOL dark = appsUseDarkTheme() ? TRUE : FALSE;
  // Windows that do not know the attribute keep their default caption.
  DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &dark, sizeof dark);
}

bool isColourThemeChange(UINT message, LPARAM lParam) {
  return message == WM_SETTINGCHANGE && lParam &&
         std::wcscmp(reinterpret_cast<const wchar_t*>(lParam), L"ImmersiveColorSet") == 0;
}

}  // namespace webview
