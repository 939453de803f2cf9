#pragma once
// The window that holds the engine: a top-level window of class "webview", or a child that
// fills someone else's window, and its window procedure.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "common/unique_handle.h"
#include "webview/result.h"

namespace webview {

// The message that the host posts to itself for its deferred work (see DeferredWork).
inline constexpr UINT kDeferredWorkMessage = WM_APP + 0x2C5;

// What the window procedure hands on to the host. Any of them may be empty.
struct FrameEvents {
  // kDeferredWorkMessage arrived.
  std::function<void()> deferredWorkDue;
  std::function<void(bool minimized)> resized;
  // The window moved on the screen (the client area's size is unchanged).
  std::function<void()> moved;
  std::function<void()> activated;
  // The user asked to close the window (its caption button, Alt+F4, the taskbar, WM_CLOSE).
  // Without a handler the window closes at once.
  std::function<void()> closeRequested;
  // The time limit started with startCloseTimer ran out.
  std::function<void()> closeTimeUp;
  // The window is being destroyed by anyone but the frame's own destructor.
  std::function<void()> destroyed;
};

class WindowFrame {
 public:
  // Creates the window, hidden until show(), so that it first appears where and as its owner
  // dresses it; inside a parent it follows the parent's client area. Throws Exception when the
  // system refuses the window. With a background colour the window paints it, instead of the
  // class's white, until the engine covers it.
  WindowFrame(HWND parent, std::optional<COLORREF> background, FrameEvents events);
  // Destroys the window if it still exists; that ends no message loop.
  ~WindowFrame();
  WindowFrame(const WindowFrame&) = delete;
  WindowFrame& operator=(const WindowFrame&) = delete;

  // Shows the window and gives it the keyboard focus.
  void show();
  // The window that holds the engine; nullptr once it was destroyed.
  HWND window() const { return window_; }
  // The window the user sees as ours: the parent when there is one.
  HWND topLevel() const { return parent_ ? parent_ : window_; }
  RECT clientArea() const;
  // Posts kDeferredWorkMessage to the window; any thread may. False when the window is gone or
  // its message queue is full.
  bool postDeferredWork() const;

  Result<void> setTitle(const std::string& utf8);
  // A client-area size at 96 DPI, scaled by the window's DPI; the window stays where it is.
  Result<void> setSize(int width, int height);
  Result<void> setMinSize(int width, int height);

  // Destroys the window now; the last one ends the message loop.
  void close();
  void startCloseTimer(unsigned milliseconds);
  void stopCloseTimer();

 private:
  LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK followParent(HWND parent, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR);

  FrameEvents events_;
  HWND window_ = nullptr;
  HWND parent_ = nullptr;
  bool ownsTopLevel_ = false;
  bool destroying_ = false;
  UniqueBrush backgroundBrush_;
  SIZE minSize_{0, 0};
};

}  // namespace webview
