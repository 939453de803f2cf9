#include "app/window_dressing.h"

#include <dwmapi.h>

#include "app/window_placement.h"
#include "app/window_size.h"
#include "app/window_title.h"
#include "common/text.h"
#include "resources/resource_ids.h"

namespace {

constexpr DWORD kImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr DWORD kCaptionColour = 35;      // DWMWA_CAPTION_COLOR
// LoadImageW for the exact size; LoadIconW's shared icon at the system's size when that fails.
HICON loadIcon(HINSTANCE instance, int size, LoadedIcon& owned) {
  owned.reset(static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(IDI_LUMIREK), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
  return owned.get() ? owned.get() : LoadIconW(instance, MAKEINTRESOURCEW(IDI_LUMIREK));
}

void setIcons(HWND window, HINSTANCE instance, WindowIcons& icons) {
  const HICON big = loadIcon(instance, 256, icons.big);
  const HICON small = loadIcon(instance, 32, icons.small);
  if (big) SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (small) SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

// A system that does not know an attribute keeps its default caption.
void setDarkCaption(HWND window) {
  const BOOL dark = TRUE;
  DwmSetWindowAttribute(window, kImmersiveDarkMode, &dark, sizeof dark);
  const COLORREF colour = kStartPageBackground;
  DwmSetWindowAttribute(window, kCaptionColour, &colour, sizeof colour);
}

// The process is per-monitor DPI aware by now, so these are physical pixels; this outer size
// replaces the DPI-scaled one.
void centreOnPrimaryScreen(HWND window) {
  const WindowRect rect = centredWindowRect(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  SetWindowPos(window, nullptr, rect.x, rect.y, rect.width, rect.height, SWP_NOZORDER);
}

}  // namespace

HWND dressWindow(webview::Window& window, HINSTANCE instance, WindowIcons& icons) {
  // A caption or size that the system refuses leaves the window as the library made it; it
  // works all the same, so these results are not looked at.
  (void)window.setTitle(wideToUtf8(kWindowTitle));
  (void)window.setSize(kWindowWidth, kWindowHeight);
  (void)window.setMinSize(kMinimumWindowWidth, kMinimumWindowHeight);
  const auto handle = window.nativeWindow();
  if (!handle.ok()) return nullptr;
  const HWND native = handle.value();
  setIcons(native, instance, icons);
  setDarkCaption(native);
  centreOnPrimaryScreen(native);
  return native;
}
