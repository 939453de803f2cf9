#pragma once
// The controller and the core webview of one browser window, and the state they share.
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devengine/browser.h"
#include "devengine/json.h"
#include "webview/com_object.h"
#include "webview/com_ptr.h"

namespace devengine {

struct ViewState;

// Starts making a controller for the parent window; the handler gets it or a failure.
HRESULT createController(const std::shared_ptr<Browser>& browser, HWND parent,
                         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);

}  // namespace devengine
