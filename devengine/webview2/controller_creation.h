#pragma once
// Making the controller of a browser window: the page that the browser opened at its start,
// attached, prepared and placed over the parent window.
#include <windows.h>

#include <memory>

#include "devengine/browser/browser.h"
#include "webview/webview2.h"

namespace devengine {

// Starts making a controller for the parent window; the handler gets it or a failure.
HRESULT createController(const std::shared_ptr<Browser>& browser, HWND parent,
                         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);

}  // namespace devengine
