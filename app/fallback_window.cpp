#include "app/fallback_window.h"

#include "common/unique_handle.h"

namespace {

constexpr UINT_PTR kKeepAliveTimer = 1;

struct WindowState {
  const std::function<void()>* openBrowser;
};

LRESULT CALLBACK fallbackWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kOpenBrowserAgainMessage: {
      const auto* state = reinterpret_cast<const WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      // The new start passed its right to the foreground on: pass it to the browser in turn.
      AllowSetForegroundWindow(ASFW_ANY);
      if (state) (*state->openBrowser)();
      return 0;
    }
    case WM_TIMER:
      if (wParam == kKeepAliveTimer) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

void keepServingTheBrowser(DWORD keepAliveMs, const std::function<void()>& openBrowser) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = fallbackWindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kFallbackWindowClass;
  RegisterClassExW(&windowClass);  // registered already when a test runs this twice
  // A hidden top-level window (never shown, kept off the taskbar) rather than a message-only one:
  // FindWindow, as the installer calls it, finds only top-level windows.
  // Destroyed here if the loop is left in any other way than the window closing.
  const WindowOwner owner(CreateWindowExW(WS_EX_TOOLWINDOW, kFallbackWindowClass, L"", WS_POPUP, 0, 0, 0, 0,
                                          nullptr, nullptr, instance, nullptr));
  if (!owner || !SetTimer(owner.get(), kKeepAliveTimer, keepAliveMs, nullptr)) {
    Sleep(keepAliveMs);
    return;
  }
  // A quit that the failed window phase left for this thread is not a request of the user's.
  MSG leftover;
  PeekMessageW(&leftover, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  WindowState state{&openBrowser};
  SetWindowLongPtrW(owner.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

bool askFallbackToOpenBrowserAgain() {
  const HWND window = FindWindowW(kFallbackWindowClass, nullptr);
  if (!window) return false;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  // This start is what the user just did: it may hand the foreground on to the browser.
  AllowSetForegroundWindow(processId);
  return PostMessageW(window, kOpenBrowserAgainMessage, 0, 0) != FALSE;
}
