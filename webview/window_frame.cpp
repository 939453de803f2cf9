/*
 * Creates the native window around the browser engine and turns its window messages into
 * FrameEvents callbacks. The constructor passes its own pointer through CreateWindowExW;
 * windowProcedure stores it on WM_NCCREATE and sends later messages to handle, which calls back or
 * falls through to DefWindowProcW. An embedded frame also subclasses its parent, and followParent
 * resizes the child from there. Whatever destroys the window, WM_DESTROY clears window_, so the
 * other methods test that handle first. A count per thread decides when the message loop ends, so
 * frames must be created and destroyed on the thread that runs their loop.
 */
#include "webview/window_frame.h"

#include <commctrl.h>

#include <exception>
#include <utility>

#include "common/text.h"
#include "webview/dpi.h"
#include "webview/message_loop.h"
#include "webview/theme.h"

namespace webview {

namespace {

constexpr const wchar_t* kWindowClass = L"webview";
constexpr SIZE kDefaultClientSize = {640, 480};
constexpr UINT_PTR kCloseTimer = 0x2C5;

// Top-level windows of this layer that exist on this thread; the last one ends the loop.
thread_local int liveTopLevelWindows = 0;

void registerWindowClass(WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour index is passed as a brush with one added, so that index 0 is not mistaken for
  // no brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);  // fails harmlessly when an earlier window registered it
}

void addResizableStyle(HWND window) {
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  SetWindowLongPtrW(window, GWL_STYLE, style | WS_THICKFRAME | WS_MAXIMIZEBOX);
}

}  // namespace

WindowFrame::WindowFrame(HWND parent, std::optional<COLORREF> background, FrameEvents events)
    : events_(std::move(events)), parent_(parent) {
  // The brush must exist before the window: a visible child can be asked to erase its background
  // while CreateWindowExW is still running.
  if (background) backgroundBrush_.reset(CreateSolidBrush(*background));
  registerWindowClass(windowProcedure);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (parent) {
    // A client rectangle starts at 0,0, so right and bottom are the width and height.
    RECT client{};
    GetClientRect(parent, &client);
    window_ = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                              client.right, client.bottom, parent, nullptr, instance, this);
  } else {
    window_ = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
  }
  if (!window_) {
    // Read at once, because building the message could overwrite the thread's last error.
    const DWORD error = GetLastError();
    throw Exception("The window could not be created (error " + std::to_string(error) + ")");
  }
  // Inside someone else's window the engine's window follows that window's client area.
  if (parent) SetWindowSubclass(parent, followParent, reinterpret_cast<UINT_PTR>(this), 0);
  if (!parent) {
    ++liveTopLevelWindows;
    ownsTopLevel_ = true;
    // The DPI is known only once the window exists, so it is created at a default size and then
    // resized. At 144 DPI the 640 by 480 client area becomes 960 by 720, and the frame is added
    // around that.
    const UINT dpi = windowDpi(window_);
    const SIZE outer = outerSizeForClientArea(window_, scaleForDpi(kDefaultClientSize, dpi), dpi);
    SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    applyThemeToCaption(window_);
  }
}

void WindowFrame::show() {
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  SetFocus(window_);
}

WindowFrame::~WindowFrame() {
  // DestroyWindow delivers WM_DESTROY before it returns, so the flag must be set first; it
  // suppresses both the quit message and the destroyed callback.
  destroying_ = true;
  if (parent_) RemoveWindowSubclass(parent_, followParent, reinterpret_cast<UINT_PTR>(this));
  if (window_) DestroyWindow(window_);
}

RECT WindowFrame::clientArea() const {
  RECT client{};
  if (window_) GetClientRect(window_, &client);
  return client;
}

bool WindowFrame::postDeferredWork() const {
  // Read once, so that the test and the post use the same handle.
  const HWND window = window_;
  return window && PostMessageW(window, kDeferredWorkMessage, 0, 0) != FALSE;
}

Result<void> WindowFrame::setTitle(const std::string& utf8) {
  const HWND window = topLevel();
  if (!window) return ErrorInfo{"The window is gone"};
  if (!SetWindowTextW(window, utf8ToWide(utf8).c_str()))
    return ErrorInfo{"SetWindowTextW failed (error " + std::to_string(GetLastError()) + ")"};
  return {};
}

Result<void> WindowFrame::setSize(int width, int height) {
  const HWND window = topLevel();
  if (!window) return ErrorInfo{"The window is gone"};
  if (width <= 0 || height <= 0) return ErrorInfo{"A window size must be positive"};
  // The style changes before the outer size is computed from the window. In an embedded frame this
  // restyles and resizes the parent, and the child follows through followParent.
  addResizableStyle(window);
  const UINT dpi = windowDpi(window);
  const SIZE outer = outerSizeForClientArea(window, scaleForDpi({width, height}, dpi), dpi);
  if (!SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy,
                    SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE | SWP_FRAMECHANGED))
    return ErrorInfo{"SetWindowPos failed (error " + std::to_string(GetLastError()) + ")"};
  return {};
}

Result<void> WindowFrame::setMinSize(int width, int height) {
  const HWND window = topLevel();
  if (!window) return ErrorInfo{"The window is gone"};
  addResizableStyle(window);
  // Position and size are ignored here; the call only makes Windows apply the changed frame style.
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  minSize_ = {width, height};
  return {};
}

void WindowFrame::close() {
  stopCloseTimer();
  if (window_) DestroyWindow(window_);
}

void WindowFrame::startCloseTimer(unsigned milliseconds) {
  // Starting the timer again under the same id replaces the running one, so the time limit begins
  // anew.
  if (window_) SetTimer(window_, kCloseTimer, milliseconds, nullptr);
}

void WindowFrame::stopCloseTimer() {
  if (window_) KillTimer(window_, kCloseTimer);
}

LRESULT WindowFrame::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kDeferredWorkMessage:
      if (events_.deferredWorkDue) events_.deferredWorkDue();
      return 0;
    case WM_ERASEBKGND:
      if (backgroundBrush_) {
        RECT client{};
        GetClientRect(window, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, backgroundBrush_.get());
        // Nonzero tells Windows that the background is done, so the class brush is not used.
        return 1;
      }
      break;
    case WM_SIZE:
      if (events_.resized) events_.resized(wParam == SIZE_MINIMIZED);
      break;
    case WM_MOVE:
    case WM_MOVING:
      if (events_.moved) events_.moved();
      break;
    case WM_ACTIVATE:
      // The high word carries the minimized state, so only the low word is compared.
      if (LOWORD(wParam) != WA_INACTIVE && events_.activated) events_.activated();
      break;
    case WM_GETMINMAXINFO:
      if (minSize_.cx > 0 || minSize_.cy > 0) {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        limits->ptMinTrackSize = {minSize_.cx, minSize_.cy};
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      // The system suggests a rectangle in screen coordinates: left 100 and right 1060 give a
      // width of 960.
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETTINGCHANGE:
      if (ownsTopLevel_ && isColourThemeChange(message, lParam)) applyThemeToCaption(window);
      break;
    case WM_CLOSE:
      if (events_.closeRequested) {
        events_.closeRequested();
      } else {
        DestroyWindow(window);
      }
      return 0;
    // The system ignores the caption's and the taskbar's close while a modal dialog of ours
    // disables the window; a question about a stuck page must not keep the user from closing.
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of the command internally, so they are masked off: 0xF063
      // still matches SC_CLOSE, 0xF060. An enabled window takes the default path, which sends
      // WM_CLOSE itself.
      if ((wParam & 0xFFF0) == SC_CLOSE && !IsWindowEnabled(window)) {
        SendMessageW(window, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_TIMER:
      if (wParam == kCloseTimer) {
        // A window timer repeats until killed. Killing it before the callback makes it fire once
        // and lets the callback start a new one.
        KillTimer(window, kCloseTimer);
        if (events_.closeTimeUp) events_.closeTimeUp();
        return 0;
      }
      break;
    // Windows is shutting down or the user logs off: nobody is asked, and nothing is waited for.
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // wParam is zero when the session end was cancelled, and then the window stays.
      if (wParam) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // Cleared before the callback, so that code running from it already finds the window gone.
      window_ = nullptr;
      // The order of the tests matters: the count drops even when the destructor is at work, and
      // only the quit is withheld. With two windows, closing the first leaves 1 and the loop runs
      // on; closing the second reaches 0 and ends it.
      if (ownsTopLevel_ && --liveTopLevelWindows == 0 && !destroying_) PostQuitMessage(0);
      if (!destroying_ && events_.destroyed) events_.destroyed();
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK WindowFrame::followParent(HWND parent, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR id, DWORD_PTR) {
  auto* frame = reinterpret_cast<WindowFrame*>(id);
  // The child may be gone while the parent is still subclassed. The message goes on to the
  // parent's own procedure in either case.
  if (message == WM_SIZE && frame->window_) {
    RECT client{};
    GetClientRect(parent, &client);
    SetWindowPos(frame->window_, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return DefSubclassProc(parent, message, wParam, lParam);
}

LRESULT CALLBACK WindowFrame::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* frame = static_cast<WindowFrame*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
  }
  auto* frame = reinterpret_cast<WindowFrame*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages arrive before WM_NCCREATE, when no frame is stored yet. Those after it can reach
  // handle before the constructor has assigned window_, which is why handle works on its window
  // argument.
  if (!frame || message == WM_NCCREATE) return DefWindowProcW(window, message, wParam, lParam);
  // An exception must not unwind through the system code that called this procedure, so it is kept
  // for the message loop and the message counts as handled.
  try {
    return frame->handle(window, message, wParam, lParam);
  } catch (...) {
    keepForMessageLoop(std::current_exception());
    return 0;
  }
}

}  // namespace webview
