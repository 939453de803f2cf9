// The real loader, under Wine, which has no WebView2 runtime.
#include <gtest/gtest.h>

#include <string>

#include "webview/engine.h"
#include "webview/webview.h"

namespace {

TEST(InstalledRuntime, MissingRuntimeMakesCreationThrowAndLeavesNoWindow) {
  try {
    webview::Window window(webview::DevTools::Off);
    FAIL() << "a window was created without an engine";
  } catch (const webview::Exception& error) {
    EXPECT_STREQ(error.what(), "WebView2 is unavailable");
  }
  // Only this thread's windows: other test programs may have windows of their own.
  bool windowLeft = false;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM found) -> BOOL {
        wchar_t name[32] = L"";
        GetClassNameW(window, name, 32);
        if (std::wstring(name) == L"webview") *reinterpret_cast<bool*>(found) = true;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windowLeft));
  EXPECT_FALSE(windowLeft);
  // The apartment was left as it was found: the thread can still become multithreaded.
  const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  EXPECT_TRUE(SUCCEEDED(result)) << std::hex << result;
  if (SUCCEEDED(result)) CoUninitialize();
}

TEST(InstalledRuntime, LoaderReportsFileNotFound) {
  const webview::EnvironmentFactory factory = webview::installedRuntime();
  EXPECT_EQ(factory(L"C:\\unused", nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

}  // namespace
