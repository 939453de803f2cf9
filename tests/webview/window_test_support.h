#pragma once
// What the window tests share: the webview windows of the test's thread, and readings of the fake
// engine's log and references.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_engine.h"
#include "webview/webview.h"

// #090D16, a dark background such as the program's.
inline constexpr COLORREF kDarkBackground = RGB(0x09, 0x0D, 0x16);

inline std::vector<HWND> webviewWindowsOfThisThread() {
  std::vector<HWND> found;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM list) -> BOOL {
        wchar_t name[32] = L"";
        GetClassNameW(window, name, 32);
        if (std::wstring(name) == L"webview") reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

inline std::ptrdiff_t positionInLog(const std::vector<std::string>& log, const std::string& entry) {
  return std::find(log.begin(), log.end(), entry) - log.begin();
}

inline bool allReferencesReleased(const fake::Engine& engine) {
  for (const auto& [name, count] : engine.references()) {
    if (count != 0) {
      ADD_FAILURE() << name << " still has " << count << " references";
      return false;
    }
  }
  return true;
}

// Calls of a method, whatever their argument.
inline int entriesInLog(const fake::Engine& engine, const std::string& method) {
  const std::vector<std::string> log = engine.log();
  return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& entry) {
    return entry == method || entry.starts_with(method + " ");
  }));
}

inline HWND windowOf(const webview::Window& window) {
  const webview::Result<HWND> native = window.nativeWindow();
  EXPECT_TRUE(native.ok());
  return native.ok() ? native.value() : nullptr;
}
