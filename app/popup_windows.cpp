#include "app/popup_windows.h"

#include <algorithm>
#include <utility>

#include "app/popup_placement.h"
#include "app/process_failure_page.h"
#include "app/window_title.h"
#include "common/text.h"
#include "common/web_origin.h"
#include "webview/dpi.h"

namespace {

// The caption names the site, and never equals the main window's, by which a second start of
// the program finds the first.
std::string popupTitle(const std::string& address) {
  const std::optional<WebOrigin> origin = webOriginOf(address);
  return wideToUtf8(kWindowTitle) + " — " + (origin ? originText(*origin) : address);
}

WindowRect rectOf(const RECT& rect) {
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// Physical pixels: the process is per-monitor DPI aware.
void placeOverOpener(HWND popup, HWND opener) {
  RECT openerRect{};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetWindowRect(opener, &openerRect) ||
      !GetMonitorInfoW(MonitorFromWindow(opener, MONITOR_DEFAULTTONEAREST), &monitor))
    return;
  const SIZE size = webview::scaleForDpi({kPopupWidth, kPopupHeight}, webview::windowDpi(opener));
  const WindowRect rect = popupWindowRect(rectOf(openerRect), rectOf(monitor.rcWork), size.cx, size.cy);
  SetWindowPos(popup, nullptr, rect.x, rect.y, rect.width, rect.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The main window's icons, which live as long as it does.
void borrowIcons(HWND popup, HWND opener) {
  for (const WPARAM kind : {ICON_BIG, ICON_SMALL}) {
    if (const LRESULT icon = SendMessageW(opener, WM_GETICON, kind, 0))
      SendMessageW(popup, WM_SETICON, kind, icon);
  }
}

}  // namespace

PopupWindows::~PopupWindows() {
  // Newest first: a popup may own the ones it opened.
  while (!popups_.empty()) popups_.pop_back();
}

webview::Window* PopupWindows::open(webview::Window& opener, const webview::NewWindowRequest& request) {
  const webview::Result<HWND> openerWindow = opener.nativeWindow();
  if (!openerWindow.ok()) return nullptr;
  auto popup = std::make_unique<Popup>();
  popup->address = request.uri;
  try {
    popup->window = std::make_unique<webview::Window>(opener, std::nullopt, [&](webview::Window& starting) {
      (void)starting.setTitle(popupTitle(request.uri));
      (void)starting.setMinSize(kPopupWidth / 2, kPopupHeight / 2);
      if (const webview::Result<HWND> native = starting.nativeWindow(); native.ok()) {
        borrowIcons(native.value(), openerWindow.value());
        placeOverOpener(native.value(), openerWindow.value());
      }
    });
  } catch (const webview::Exception&) {
    // The opener's page gets no window; the main window goes on as before.
    return nullptr;
  }
  Popup& made = *popup;
  made.window->onProcessFailed(
      [this, &made](const webview::ProcessFailure& failure) { respondToProcessFailure(made, failure); });
  // The window's object goes later, from the main window's loop, never inside its own destruction.
  made.window->onClosed([this] { main_.dispatch([this] { forgetClosed(); }); });
  popups_.push_back(std::move(popup));
  return made.window.get();
}

// As in the main window, except that a popup does not outlive its engine: the main window starts
// a new one and shows the application again, and the popup's page is gone with the old one.
void PopupWindows::respondToProcessFailure(Popup& popup, const webview::ProcessFailure& failure) {
  webview::Window& window = *popup.window;
  const FailureResponse response = popup.policy.respond(failure.kind, GetTickCount64());
  if (response != FailureResponse::None && response != FailureResponse::AskUser) popup.question.withdraw();
  switch (response) {
    case FailureResponse::None:
      return;
    case FailureResponse::AskUser:
      popup.question.ask(window, popup.policy);
      return;
    case FailureResponse::Reload:
      (void)window.reload();
      return;
    case FailureResponse::ShowFailurePage:
      (void)window.setHtml(
          processFailurePage(failure.kind, failure.reason, ApplicationDocument{popup.address, {}}));
      return;
    case FailureResponse::RestartEngine:
      if (const webview::Result<HWND> native = window.nativeWindow(); native.ok())
        DestroyWindow(native.value());
      return;
  }
}

void PopupWindows::forgetClosed() {
  std::erase_if(popups_,
                [](const std::unique_ptr<Popup>& popup) { return !popup->window->nativeWindow().ok(); });
}
