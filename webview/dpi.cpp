#include "webview/dpi.h"

#include <shellscalingapi.h>

namespace webview {

namespace {

// Looked up at run time: the newer calls are missing from older Windows, and a static import
// of a missing function would keep the program from starting at all.
template <class Function>
Function systemFunction(const wchar_t* library, const char* name) {
  HMODULE module = GetModuleHandleW(library);
  if (!module) module = LoadLibraryW(library);
  if (!module) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

void makeProcessDpiAware() {
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  if (auto setContext = systemFunction<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    if (setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
    // Access denied: the awareness was already set (by the manifest or an earlier call).
    if (GetLastError() == ERROR_ACCESS_DENIED) return;
    if (setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return;
    if (GetLastError() == ERROR_ACCESS_DENIED) return;
  }
  using SetAwareness = HRESULT(WINAPI*)(PROCESS_DPI_AWARENESS);
  if (auto setAwareness = systemFunction<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
    const HRESULT result = setAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
    if (SUCCEEDED(result) || result == E_ACCESSDENIED) return;
  }
  SetProcessDPIAware();
}

UINT windowDpi(HWND window) {
  using GetDpi = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = systemFunction<GetDpi>(L"user32.dll", "GetDpiForWindow");
  const UINT dpi = getDpiForWindow && window ? getDpiForWindow(window) : 0;
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

SIZE scaleForDpi(SIZE logical, UINT dpi) {
  return {MulDiv(logical.cx, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
          MulDiv(logical.cy, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
}

SIZE outerSizeForClientArea(HWND window, SIZE client, UINT dpi) {
  RECT frame{0, 0, client.cx, client.cy};
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  // Without the DPI-aware call (before Windows 10 1607) the frame is measured at the system DPI.
  using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = systemFunction<AdjustForDpi>(L"user32.dll", "AdjustWindowRectExForDpi");
  if (!(adjustForDpi && adjustForDpi(&frame, style, FALSE, exStyle, dpi)))
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

}  // namespace webview
